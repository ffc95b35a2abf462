// The bodies of the instrument commands, one file each; instrument_commands.cpp lists them.
#pragma once

#include "instrument/instrument_session.h"

namespace rx350::tool {

int InstrumentList(Args& args, const InstrumentOptions& options, Report& report);
int InstrumentInfo(Args& args, const InstrumentOptions& options, Report& report);
int InstrumentTest(Args& args, const InstrumentOptions& options, Report& report);
int InstrumentSettingsGet(Args& args, const InstrumentOptions& options, Report& report);
int InstrumentSettingsSet(Args& args, const InstrumentOptions& options, Report& report);
int InstrumentUpdate(Args& args, const InstrumentOptions& options, Report& report);
int InstrumentWatch(Args& args, const InstrumentOptions& options, Report& report);

}  // namespace rx350::tool
