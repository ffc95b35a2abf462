/*
 * Turns the settings record into editable "Name = value" text and back. kFields ties each of the
 * seventeen edited words to its dialog entry through member pointers, and every function here
 * walks that table. Output runs record, FullEntries, SettingsFormFields, FormatSettingsForm; input
 * runs text, ReadSettingsForm, ApplySettingsForm, which writes values into the dialog entries,
 * runs CheckEntries, converts with SettingsFromEntries and then restores every word the form did
 * not name.
 */
#include "core/settings/settings_form.h"

#include <algorithm>
#include <optional>

#include "core/base/decimal_text.h"
#include "core/base/hex_text.h"
#include "core/base/number_format.h"

namespace rx350::settings {
namespace {

enum class Kind { Radio, List, Resistance, Standby, TryCount };

// One row of kFields: `word` is the record member and `note` the unit or range printed after the
// value.
struct Field {
    const char* name;
    Kind kind;
    int32_t TInstrumentSettings::*word;
    int SettingsEntries::*item = nullptr;          // Radio, List, Standby
    std::string SettingsEntries::*text = nullptr;  // Resistance, TryCount
    const char* const* items = nullptr;            // Radio, List
    int itemCount = 0;
    const char* note = "";
};

using S = TInstrumentSettings;
using E = SettingsEntries;

// Builds a row for a list-backed word; the item count comes from the array's size, so table and
// list cannot disagree.
template <size_t N>
constexpr Field ListField(const char* name, Kind kind, int32_t S::*word, int E::*item,
                          const std::array<const char*, N>& items) {
    return {name, kind, word, item, nullptr, items.data(), static_cast<int>(N), ""};
}
// Builds a row for a word edited as text; the note shows the range, which is checked by
// CheckEntries, not here.
constexpr Field TextField(const char* name, Kind kind, int32_t S::*word, std::string E::*text,
                          const char* note) {
    return {name, kind, word, nullptr, text, nullptr, 0, note};
}

constexpr const char* kImpNote = "Ω, 0-10";
constexpr const char* kDpDmNote = "Ω, 0-100";
constexpr const char* kTryNote = "0-10";

// Rows follow the record's word order, which is also the order of the form's lines and of
// `changed`; the standby row is written out because it has an item entry but no item list.
const Field kFields[] = {
    ListField("Language", Kind::Radio, &S::Language, &E::Language, kLanguageItems),
    ListField("CableType", Kind::Radio, &S::CableType, &E::CableType, kCableTypeItems),
    ListField("AppleShield", Kind::List, &S::AppleShield, &E::AppleShield, kShieldItems),
    TextField("AppleImp", Kind::Resistance, &S::AppleImp, &E::AppleImp, kImpNote),
    TextField("AppleDpDmResMin", Kind::Resistance, &S::AppleDpDmResMin, &E::AppleDpDmResMin,
              kDpDmNote),
    TextField("AppleDpDmResMax", Kind::Resistance, &S::AppleDpDmResMax, &E::AppleDpDmResMax,
              kDpDmNote),
    {"AppleStandbyVoltage", Kind::Standby, &S::AppleStandbyVoltage, &E::AppleStandbyVoltage,
     nullptr, nullptr, 0, "V: 免测, or 2.0-5.0 in steps of 0.1"},
    ListField("ChipVersion", Kind::List, &S::ChipVersion, &E::ChipVersion, kChipVersionItems),
    ListField("ChipCode", Kind::List, &S::ChipCode, &E::ChipCode, kProgramItems),
    ListField("Msn", Kind::List, &S::Msn, &E::Msn, kProgramItems),
    ListField("Asn", Kind::List, &S::Asn, &E::Asn, kProgramItems),
    TextField("AppleTryCount", Kind::TryCount, &S::AppleTryCount, &E::AppleTryCount, kTryNote),
    ListField("GeneralShield", Kind::List, &S::GeneralShield, &E::GeneralShield, kShieldItems),
    TextField("GeneralImp", Kind::Resistance, &S::GeneralImp, &E::GeneralImp, kImpNote),
    TextField("GeneralDpDmResMin", Kind::Resistance, &S::GeneralDpDmResMin, &E::GeneralDpDmResMin,
              kDpDmNote),
    TextField("GeneralDpDmResMax", Kind::Resistance, &S::GeneralDpDmResMax, &E::GeneralDpDmResMax,
              kDpDmNote),
    TextField("GeneralTryCount", Kind::TryCount, &S::GeneralTryCount, &E::GeneralTryCount,
              kTryNote),
};

constexpr const char* kReservedName = "Reserved";
// The check of the standby list among the dialog's nine.
constexpr int kStandbyStep = 4;
constexpr const char* kStandbyMessage = "待机电压下限错误,请设成免测或者2.0-5.0V";

// Linear, case-sensitive lookup by exact name; null for any name not in the table, "Reserved"
// included.
const Field* FindField(std::string_view name) {
    for (const Field& f : kFields)
        if (name == f.name) return &f;
    return nullptr;
}

// Drops spaces, tabs and carriage returns at both ends, so lines saved with CRLF endings read the
// same.
std::string_view Trim(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

// Lists a field's items as "0 first, 1 second"; empty for text fields, whose itemCount is 0.
std::string Choices(const Field& f) {
    std::string text;
    for (int i = 0; i < f.itemCount; ++i) {
        if (i) text += ", ";
        text += std::to_string(i) + " " + f.items[i];
    }
    return text;
}

// What the dialog would hold, with the resistances to the hundredth: the dialog shows the D+/D-
// limits to a tenth, but a form that leaves them out or gives them back must not round them.
SettingsEntries FullEntries(const TInstrumentSettings& r) {
    SettingsEntries e = EntriesFromSettings(r);
    for (const Field& f : kFields)
        if (f.kind == Kind::Resistance) e.*f.text = core::FormatScaled(r.*f.word, 2, 2);
    return e;
}

// The standby list item that `text` names; empty when it names none.
std::optional<int> StandbyItemFromText(std::string_view text) {
    // The list's own not-tested text is item 0.
    if (text == kStandbyNotTested) return 0;
    // Parsed to thousandths, so "3.5" gives 3500; text that is not a decimal number names no item.
    const std::optional<int64_t> mv = core::ParseDecimalScaled(text, 3);
    if (!mv) return std::nullopt;
    // A zero value such as "0" or "0.0" also means not tested.
    if (*mv == 0) return 0;
    // Only 2.000 to 5.000 in whole tenths pass; the item is the tenths minus 19, so 2.0 is item 1,
    // 3.5 is item 16 and 5.0 is item 31, while 2.05 or 5.1 name nothing.
    if (*mv < 2000 || *mv > 5000 || *mv % 100 != 0) return std::nullopt;
    return static_cast<int>(*mv / 100 - 19);
}

// The list item that `text` names: its number or its text, or the received code when that lies
// outside the list (item -1 keeps it).
std::optional<int> ListItemFromText(const Field& f, std::string_view text, int32_t received) {
    // Numeric text is judged only as a number and never reaches the text match below.
    if (const std::optional<int32_t> n = core::ParseDecimalInteger(text)) {
        if (*n >= 0 && *n < f.itemCount) return *n;
        // A Radio field refuses every out-of-range number; a List field refuses all but the code
        // read from the instrument.
        if (f.kind == Kind::List && *n == received) return -1;
        return std::nullopt;
    }
    // Otherwise the text must equal an item exactly, case included.
    for (int i = 0; i < f.itemCount; ++i)
        if (text == f.items[i]) return i;
    return std::nullopt;
}

std::string Where(const SettingsFormLine& line) {
    return line.line > 0 ? "line " + std::to_string(line.line) + ": " : std::string();
}

}  // namespace

std::vector<SettingsFormField> SettingsFormFields(const TInstrumentSettings& r) {
    // FullEntries gives resistances to the hundredth rather than the dialog's tenth.
    const SettingsEntries e = FullEntries(r);
    std::vector<SettingsFormField> fields;
    fields.reserve(std::size(kFields));
    for (const Field& f : kFields) {
        SettingsFormField out{f.name, {}, f.note};
        switch (f.kind) {
            case Kind::Radio:
            case Kind::List:
                // A negative item means the word is outside the list; the raw word is shown and,
                // for List fields, ApplySettingsForm accepts that same number back.
                if (e.*f.item >= 0) {
                    out.value = std::to_string(e.*f.item);
                    out.note = Choices(f);
                } else {
                    out.value = std::to_string(r.*f.word);
                    out.note = "not an item of the list (" + Choices(f) + "); kept as read";
                }
                break;
            case Kind::Standby: {
                out.value = StandbyItemText(e.*f.item);
                // Item 0 stands for 0 mV and item n for (n + 19) × 100 mV, e.g. item 16 for 3500;
                // when that differs from the stored word the note says so, because giving the
                // shown text back would change the word.
                const int32_t shownMv = e.*f.item == 0 ? 0 : (e.*f.item + 19) * 100;
                if (shownMv != r.*f.word)
                    out.note += "; the instrument holds " + std::to_string(r.*f.word) +
                                " mV, which the list shows as " + out.value;
                break;
            }
            case Kind::Resistance:
            case Kind::TryCount:
                // Text entries are shown as held, without validation.
                out.value = e.*f.text;
                break;
        }
        fields.push_back(std::move(out));
    }
    return fields;
}

std::string FormatSettingsForm(const TInstrumentSettings& r) {
    std::string text =
        "# RX-350 instrument settings. Give them back with: rx350-tool instrument settings set "
        "FILE\n"
        "# Fields left out keep the instrument's values; Reserved is always carried as read.\n";
    for (const SettingsFormField& f : SettingsFormFields(r)) {
        std::string line = f.name + " = " + f.value;
        if (!f.note.empty()) {
            // Pads to column 28 so the notes line up, with at least one space on longer lines;
            // "AppleImp = 1.50" (15 characters) gets 13 spaces.
            line.resize(std::max<size_t>(line.size() + 1, 28), ' ');
            line += "# " + f.note;
        }
        text += line + "\n";
    }
    // Written behind '#', so ReadSettingsForm skips it unless a person removes the mark.
    text += "# Reserved = " +
            core::HexBytes(r.Reserved.data(), r.Reserved.size(), core::HexCase::Lower) + "\n";
    return text;
}

bool ReadSettingsForm(std::string_view text, std::vector<SettingsFormLine>* fields,
                      std::string* error) {
    // On failure the vector keeps the lines read before the bad one.
    fields->clear();
    int number = 0;
    while (!text.empty()) {
        // The last line may lack its newline; a trailing newline ends the loop without adding an
        // empty line.
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        // Blank and comment lines are counted too, so line numbers in errors match an editor's.
        ++number;
        // Everything from the first '#' is a comment, so a value cannot contain '#'.
        if (const size_t hash = line.find('#'); hash != std::string_view::npos)
            line = line.substr(0, hash);
        line = Trim(line);
        if (line.empty()) continue;
        const std::string where = "line " + std::to_string(number) + ": ";
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos) {
            *error = where + "expected Name = value, got '" + std::string(line) + "'";
            return false;
        }
        const std::string name(Trim(line.substr(0, eq)));
        // Reserved passes here without a table row; ApplySettingsForm then sets reservedIgnored
        // and skips it.
        if (name != kReservedName && !FindField(name)) {
            *error = where + "unknown field '" + name + "'";
            return false;
        }
        // Names compare exactly, and a name that differs only in case has already failed as
        // unknown above.
        for (const SettingsFormLine& seen : *fields) {
            if (seen.name == name) {
                *error = where + name + " is given twice (first on line " +
                         std::to_string(seen.line) + ")";
                return false;
            }
        }
        // Name and value are stored trimmed, with this line's number for later messages.
        fields->push_back({name, std::string(Trim(line.substr(eq + 1))), number});
    }
    return true;
}

SettingsFormOutcome ApplySettingsForm(const TInstrumentSettings& received,
                                      const std::vector<SettingsFormLine>& lines) {
    SettingsFormOutcome outcome;
    // Starting from the received record's entries makes every unnamed field hold the instrument's
    // value when the checks run.
    SettingsEntries entries = FullEntries(received);
    bool standbyRejected = false;
    for (const SettingsFormLine& line : lines) {
        if (line.name == kReservedName) {
            outcome.reservedIgnored = true;
            continue;
        }
        const Field* f = FindField(line.name);
        // Lines need not come from ReadSettingsForm, so names are checked again here.
        if (!f) {
            outcome.result = SettingsFormOutcome::Result::BadField;
            outcome.message = Where(line) + "unknown field '" + line.name + "'";
            return outcome;
        }
        const std::string_view value = Trim(line.value);
        switch (f->kind) {
            case Kind::Radio:
            case Kind::List: {
                // The received word is passed so an out-of-range code read from the instrument can
                // be given back unchanged.
                const std::optional<int> item = ListItemFromText(*f, value, received.*f->word);
                if (!item) {
                    outcome.result = SettingsFormOutcome::Result::BadField;
                    outcome.message = Where(line) + line.name + ": '" + std::string(value) +
                                      "' is not an item of the list (" + Choices(*f) + ")";
                    return outcome;
                }
                entries.*f->item = *item;
                break;
            }
            case Kind::Standby: {
                const std::optional<int> item = StandbyItemFromText(value);
                // A bad standby text leaves the received item in place so the checks can still
                // run; the refusal is decided after them.
                if (item) entries.*f->item = *item;
                standbyRejected = !item;
                break;
            }
            case Kind::Resistance:
            case Kind::TryCount:
                // Resistance and try-count texts are taken raw and judged by CheckEntries.
                entries.*f->text = std::string(value);
                break;
        }
    }

    // The standby text fails the dialog's fourth check; the checks before it still come first.
    const EntryCheck check = CheckEntries(entries);
    // A failure at check 2 is reported as check 2, but a failure at check 6, or none, gives way to
    // the standby refusal at check 4; a failure at check 4 itself is reported below with its own
    // message.
    if (standbyRejected &&
        (check.result == EntryCheck::Result::Passed || check.step > kStandbyStep)) {
        outcome.result = SettingsFormOutcome::Result::Refused;
        outcome.step = kStandbyStep;
        outcome.message = kStandbyMessage;
        return outcome;
    }
    if (check.result != EntryCheck::Result::Passed) {
        outcome.result = SettingsFormOutcome::Result::Refused;
        outcome.step = check.step;
        outcome.message = check.message;
        return outcome;
    }
    outcome.record = SettingsFromEntries(received, entries);
    // A field the form leaves out keeps the instrument's word as read, even one that the
    // entries cannot show exactly (a standby limit between the list's steps).
    for (const Field& f : kFields) {
        // A field counts as given when any line names it, even with the received value.
        const bool given = std::any_of(lines.begin(), lines.end(), [&f](const SettingsFormLine& l) {
            return l.name == f.name;
        });
        if (!given) outcome.record.*f.word = received.*f.word;
    }
    // Only the seventeen table words are compared; Reserved never appears in `changed`.
    for (const Field& f : kFields)
        if (outcome.record.*f.word != received.*f.word) outcome.changed.emplace_back(f.name);
    return outcome;
}

}  // namespace rx350::settings
