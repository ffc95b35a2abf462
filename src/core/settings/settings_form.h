// The settings record as named fields, for scripts: "Name = value" lines that a person can edit
// and hand back. The values are the dialog's: list items by number (or their text), resistances
// in ohms, the standby limit as the standby list's text. Reading a form back goes through the
// dialog's own conversions and its nine checks, so a script can write nothing the dialog would
// refuse. The decimal separator is always the point, whatever the locale.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/settings/instrument_settings.h"
#include "core/settings/settings_rules.h"

namespace rx350::settings {

// One field as the form shows it.
struct SettingsFormField {
    std::string name;   // the record's field name, e.g. "AppleImp"
    std::string value;  // e.g. "1.50", "2", "免测"
    std::string note;   // the choices or the unit; empty when there is nothing to say
};

// The seventeen fields the dialog edits, in record order. Reserved is not among them: it is
// carried as read.
std::vector<SettingsFormField> SettingsFormFields(const TInstrumentSettings& record);
// The whole text form: a short head, one "Name = value  # note" line per field, and Reserved as a
// comment.
std::string FormatSettingsForm(const TInstrumentSettings& record);

// One "Name = value" of a form given back; `line` is its line number (0 when it came from
// elsewhere, such as a JSON document).
struct SettingsFormLine {
    std::string name;
    std::string value;
    int line = 0;
};

// Reads the text form: blank lines and '#' comments are skipped, a comment may follow a value.
// False on a line without '=', an unknown field or a field given twice; `error` says which line.
// A "Reserved" line is accepted (a form may carry it) and comes back like any other field.
bool ReadSettingsForm(std::string_view text, std::vector<SettingsFormLine>* fields,
                      std::string* error);

struct SettingsFormOutcome {
    enum class Result {
        Passed,    // `record` is what to write
        BadField,  // a field name or list value the form cannot take; `message` says which
        Refused,   // one of the dialog's nine checks failed; `message` is its text
    };
    Result result = Result::Passed;
    std::string message;
    int step = 0;  // Refused: the failed check, 1..9
    TInstrumentSettings record;
    std::vector<std::string> changed;  // names of the fields whose stored value changes
    bool reservedIgnored = false;      // the form carried Reserved, which is not written
};

// `received` with the given fields changed as the dialog would change them; fields that are not
// given keep the received values (resistances to the hundredth). The checks run in the dialog's
// order and the first failure is reported.
SettingsFormOutcome ApplySettingsForm(const TInstrumentSettings& received,
                                      const std::vector<SettingsFormLine>& fields);

}  // namespace rx350::settings
