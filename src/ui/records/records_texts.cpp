/*
 * Turns history data into the records window's texts: column headings, the counters line, and a
 * stored settings record as labelled lines. Each text goes through QCoreApplication::translate
 * when it is built, so every call gives the current language. List words use the "Settings"
 * context so they read as the settings dialog shows them. LimitsLines decodes the raw settings
 * bytes with TInstrumentSettings::FromBytes, turns them into display entries with
 * EntriesFromSettings, and then picks the lines for the stored cable type.
 */
#include "ui/records/records_texts.h"

#include <QCoreApplication>
#include <array>
#include <span>

#include "core/history/chart_data.h"
#include "core/settings/instrument_settings.h"
#include "core/settings/settings_rules.h"
#include "reports/records_charts.h"
#include "ui/preferences/app_state.h"
#include "ui/records/records_model.h"

namespace rx350::records {

namespace {

// Settings and stats helpers return UTF-8 std::string; the size is passed explicitly so the whole
// string is converted, not just up to a first zero byte.
QString Utf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A list item's text; a code outside the list is shown as the number the instrument holds.
template <size_t N>
QString Item(const std::array<const char*, N>& items, int item, int32_t code) {
    // `item` is the entry's index into the list and `code` is the raw value kept in the settings
    // record; only an index inside the list's N words gets a word.
    if (item >= 0 && item < static_cast<int>(N))
        return QCoreApplication::translate("Settings", items[item]);
    // An index out of range, for example from a record written with a value this list does not
    // have, still shows something readable instead of failing.
    return QCoreApplication::translate("Records", "代码 %1").arg(code);
}

QString Line(const QString& what, const QString& value) {
    return what + QStringLiteral(": ") + value;
}

}  // namespace

// The cases follow RecordsModel's column enum; any other value gives an empty heading.
QString ColumnTitle(int column) {
    switch (column) {
        case RecordsModel::Time:
            return QCoreApplication::translate("Records", "时间");
        case RecordsModel::Serial:
            return QCoreApplication::translate("Records", "条码");
        case RecordsModel::Attempt:
            return QCoreApplication::translate("Records", "次数");
        case RecordsModel::Lot:
            return QCoreApplication::translate("Records", "批号");
        case RecordsModel::Station:
            return QCoreApplication::translate("Records", "工位");
        case RecordsModel::Operator:
            return QCoreApplication::translate("Records", "操作员");
        case RecordsModel::Verdict:
            return QCoreApplication::translate("Records", "结果");
        case RecordsModel::FailedItems:
            return QCoreApplication::translate("Records", "不良项目");
        default:
            return {};
    }
}

QString CountersText(const history::Counters& c, std::optional<bool> pass) {
    const QString gap = QStringLiteral("   ");
    // Only an explicit "NG only" filter takes this branch; no verdict filter (nullopt) and "OK
    // only" both show the full line.
    if (pass && !*pass) {
        // A set of NG results only: its yields are 0 % by definition, its causes say something.
        QStringList causes;
        // One "item count" pair per ParetoOf entry, in the order ParetoOf returns them, joined
        // with commas; with no entries a dash stands in the list's place.
        for (const history::ParetoEntry& e : history::ParetoOf(c))
            causes << ItemName(e.item, LanguageIndex) + QLatin1Char(' ') + QString::number(e.count);
        return QStringLiteral("NG %1").arg(c.Ng()) + gap +
               QCoreApplication::translate("Records", "不良项目") + QStringLiteral(": ") +
               (causes.isEmpty() ? QStringLiteral("—") : causes.join(QStringLiteral(", ")));
    }
    // Yield and first-pass yield come from the Counters methods and are formatted by PercentText,
    // so the window shows the same percentages as other history views.
    return QCoreApplication::translate("Records", "测试") + QStringLiteral(" %1").arg(c.tested) +
           gap + QStringLiteral("OK %1").arg(c.ok) + gap + QStringLiteral("NG %1").arg(c.Ng()) +
           gap + QCoreApplication::translate("Records", "良率") + QLatin1Char(' ') +
           Utf8(history::PercentText(c.Yield())) + gap +
           QCoreApplication::translate("Records", "直通率") + QLatin1Char(' ') +
           Utf8(history::PercentText(c.FirstPassYield()));
}

QStringList LimitsLines(const std::optional<history::RawSettings>& limits) {
    // A result stored without a settings record and one whose bytes FromBytes cannot read both
    // give the single dash line.
    if (!limits) return {QStringLiteral("—")};
    const std::optional<settings::TInstrumentSettings> read =
        settings::TInstrumentSettings::FromBytes(limits->data(), limits->size());
    if (!read) return {QStringLiteral("—")};
    const settings::TInstrumentSettings& s = *read;
    const settings::SettingsEntries e = settings::EntriesFromSettings(s);
    const QString ohm = QStringLiteral(" Ω");
    const QString impedance = QCoreApplication::translate("Records", "电源线电阻上限");
    const QString dataMin = QCoreApplication::translate("Records", "D+,D-电阻下限");
    const QString dataMax = QCoreApplication::translate("Records", "D+,D-电阻上限");
    const QString shield = QCoreApplication::translate("Records", "屏蔽线");
    const QString tries = QCoreApplication::translate("Records", "出错尝试次数");

    QStringList lines;
    lines << Line(QCoreApplication::translate("Records", "数据线类型"),
                  Item(settings::kCableTypeItems, e.CableType, s.CableType));
    // Cable type 1 is shown with the General limits and returns early; every other code is shown
    // with the Apple limits plus the chip, program and standby lines.
    if (s.CableType == 1) {
        lines << Line(impedance, Utf8(e.GeneralImp) + ohm)
              << Line(dataMin, Utf8(e.GeneralDpDmResMin) + ohm)
              << Line(dataMax, Utf8(e.GeneralDpDmResMax) + ohm)
              << Line(shield, Item(settings::kShieldItems, e.GeneralShield, s.GeneralShield))
              << Line(tries, Utf8(e.GeneralTryCount));
        return lines;
    }
    // The standby text is built once because it is needed both as a translation key and as a
    // number.
    const std::string standby = settings::StandbyItemText(e.AppleStandbyVoltage);
    lines << Line(impedance, Utf8(e.AppleImp) + ohm) << Line(dataMin, Utf8(e.AppleDpDmResMin) + ohm)
          << Line(dataMax, Utf8(e.AppleDpDmResMax) + ohm)
          << Line(shield, Item(settings::kShieldItems, e.AppleShield, s.AppleShield))
          << Line(QCoreApplication::translate("Records", "芯片协议版本"),
                  Item(settings::kChipVersionItems, e.ChipVersion, s.ChipVersion))
          << Line(QCoreApplication::translate("Records", "芯片程序"),
                  Item(settings::kProgramItems, e.ChipCode, s.ChipCode))
          << Line(QStringLiteral("78(MSN)"), Item(settings::kProgramItems, e.Msn, s.Msn))
          << Line(QStringLiteral("7A(ASN)"), Item(settings::kProgramItems, e.Asn, s.Asn))
          << Line(QCoreApplication::translate("Records", "待机电压下限"),
                  e.AppleStandbyVoltage == 0
                      ? QCoreApplication::translate("Settings", standby.c_str())
                      : Utf8(standby) + QStringLiteral(" V"))
          << Line(tries, Utf8(e.AppleTryCount));
    return lines;
}

}  // namespace rx350::records
