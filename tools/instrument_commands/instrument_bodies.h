// The bodies of the instrument commands, one file each; instrument_commands.cpp lists them.
#pragma once

#include <string>
#include <vector>

#include "core/settings/settings_form.h"
#include "instrument_commands/command_session.h"

namespace rx350::tool {

int InstrumentList(Args& args, const InstrumentOptions& options, Report& report);
int InstrumentInfo(Args& args, const InstrumentOptions& options, Report& report);
int InstrumentTest(Args& args, const InstrumentOptions& options, Report& report);
int InstrumentSettingsGet(Args& args, const InstrumentOptions& options, Report& report);
int InstrumentSettingsSet(Args& args, const InstrumentOptions& options, Report& report);
int InstrumentUpdate(Args& args, const InstrumentOptions& options, Report& report);
// The fields of a settings form file: the text form 'settings get' prints, or its JSON document
// (or only its "settings" object). Throws "bad-file" (exit 1) saying what is wrong.
std::vector<settings::SettingsFormLine> ReadSettingsFormFile(const std::string& path);

int InstrumentWatch(Args& args, const InstrumentOptions& options, Report& report);

}  // namespace rx350::tool
