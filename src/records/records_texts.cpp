/*
 * Turns records data into display text in the current language: table column titles, a one-line
 * summary of the counters, and the instrument limits stored with results as "name: value" lines.
 * Tr picks among three literals, and Item shows an entry of a settings list, or the raw code when
 * the index falls outside it. LimitsLines decodes the raw settings bytes and lists the entries for
 * cable type 1, or the longer set with chip fields for any other type.
 */
#include "records/records_texts.h"

#include <array>
#include <span>

#include "history/chart_data.h"
#include "records/records_charts.h"
#include "records/records_model.h"
#include "settings/instrument_settings.h"
#include "settings/settings_rules.h"
#include "shell/app_state.h"

namespace rx350::records {

namespace {

QString Utf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A list item's text; a code outside the list is shown as the number the instrument holds.
template <size_t N>
QString Item(const std::array<const char*, N>& items, int item, int32_t code) {
    // An index inside the list gives its text; any other gives the code the instrument holds, so
    // index -1 with code 7 reads "code 7".
    if (item >= 0 && item < static_cast<int>(N)) return QString::fromUtf8(items[item]);
    return Tr("代码 %1", "代碼 %1", "code %1").arg(code);
}

QString Line(const QString& what, const QString& value) {
    return what + QStringLiteral(": ") + value;
}

}  // namespace

// Unlike the report's Pick, this takes no language index and leaves the choice to
// PickLanguageText.
QString Tr(const char* simplified, const char* traditional, const char* english) {
    return PickLanguageText(QString::fromUtf8(simplified), QString::fromUtf8(traditional),
                            QString::fromUtf8(english));
}

QString ColumnTitle(int column) {
    switch (column) {
        case RecordsModel::Time:
            return Tr("时间", "時間", "Time");
        case RecordsModel::Serial:
            return Tr("条码", "條碼", "Serial");
        case RecordsModel::Attempt:
            return Tr("次数", "次數", "Attempt");
        case RecordsModel::Lot:
            return Tr("批号", "批號", "Lot");
        case RecordsModel::Station:
            return Tr("工位", "工位", "Station");
        case RecordsModel::Operator:
            return Tr("操作员", "操作員", "Operator");
        case RecordsModel::Verdict:
            return Tr("结果", "結果", "Result");
        case RecordsModel::FailedItems:
            return Tr("不良项目", "不良項目", "Failed items");
        // A column with no title gives an empty string.
        default:
            return {};
    }
}

QString CountersText(const history::Counters& c, std::optional<bool> pass) {
    const QString gap = QStringLiteral("   ");
    // Only a verdict explicitly set to NG takes this branch; an unset verdict or OK shows the full
    // counters.
    if (pass && !*pass) {
        // A set of NG results only: its yields are 0 % by definition, its causes say something.
        QStringList causes;
        // Causes are listed in ParetoOf's order as "name count"; with none, a dash stands in their
        // place.
        for (const history::ParetoEntry& e : history::ParetoOf(c))
            causes << ItemName(e.item) + QLatin1Char(' ') + QString::number(e.count);
        return QStringLiteral("NG %1").arg(c.Ng()) + gap +
               Tr("不良项目", "不良項目", "NG per item") + QStringLiteral(": ") +
               (causes.isEmpty() ? QStringLiteral("—") : causes.join(QStringLiteral(", ")));
    }
    return Tr("测试", "測試", "Tested") + QStringLiteral(" %1").arg(c.tested) + gap +
           QStringLiteral("OK %1").arg(c.ok) + gap + QStringLiteral("NG %1").arg(c.Ng()) + gap +
           Tr("良率", "良率", "Yield") + QLatin1Char(' ') + Utf8(history::PercentText(c.Yield())) +
           gap + Tr("直通率", "直通率", "First-pass yield") + QLatin1Char(' ') +
           Utf8(history::PercentText(c.FirstPassYield()));
}

QStringList LimitsLines(const std::optional<history::RawSettings>& limits) {
    // Both missing limits and bytes that do not decode give a single dash line.
    if (!limits) return {QStringLiteral("—")};
    const std::optional<settings::TInstrumentSettings> read =
        settings::TInstrumentSettings::FromBytes(limits->data(), limits->size());
    if (!read) return {QStringLiteral("—")};
    const settings::TInstrumentSettings& s = *read;
    const settings::SettingsEntries e = settings::EntriesFromSettings(s);
    const QString ohm = QStringLiteral(" Ω");
    const QString impedance = Tr("电源线电阻上限", "電源線電阻上限", "Power line resistance, max");
    const QString dataMin = Tr("D+,D-电阻下限", "D+,D-電阻下限", "D+, D- resistance, min");
    const QString dataMax = Tr("D+,D-电阻上限", "D+,D-電阻上限", "D+, D- resistance, max");
    const QString shield = Tr("屏蔽线", "屏蔽線", "Shield");
    const QString tries = Tr("出错尝试次数", "出錯嘗試次數", "Tries after an error");

    QStringList lines;
    lines << Line(Tr("数据线类型", "數據線類型", "Cable type"),
                  Item(settings::kCableTypeItems, e.CableType, s.CableType));
    // Cable type 1 shows the general entries and returns here; every other code shows the second
    // set, including the chip fields.
    if (s.CableType == 1) {
        lines << Line(impedance, Utf8(e.GeneralImp) + ohm)
              << Line(dataMin, Utf8(e.GeneralDpDmResMin) + ohm)
              << Line(dataMax, Utf8(e.GeneralDpDmResMax) + ohm)
              << Line(shield, Item(settings::kShieldItems, e.GeneralShield, s.GeneralShield))
              << Line(tries, Utf8(e.GeneralTryCount));
        return lines;
    }
    const std::string standby = settings::StandbyItemText(e.AppleStandbyVoltage);
    lines << Line(impedance, Utf8(e.AppleImp) + ohm) << Line(dataMin, Utf8(e.AppleDpDmResMin) + ohm)
          << Line(dataMax, Utf8(e.AppleDpDmResMax) + ohm)
          << Line(shield, Item(settings::kShieldItems, e.AppleShield, s.AppleShield))
          << Line(Tr("芯片协议版本", "晶片協議版本", "Chip protocol version"),
                  Item(settings::kChipVersionItems, e.ChipVersion, s.ChipVersion))
          << Line(Tr("芯片程序", "晶片程式", "Chip program"),
                  Item(settings::kProgramItems, e.ChipCode, s.ChipCode))
          << Line(QStringLiteral("78(MSN)"), Item(settings::kProgramItems, e.Msn, s.Msn))
          << Line(QStringLiteral("7A(ASN)"), Item(settings::kProgramItems, e.Asn, s.Asn))
          << Line(Tr("待机电压下限", "待機電壓下限", "Standby voltage, min"),
                  e.AppleStandbyVoltage == 0 ? Utf8(standby) : Utf8(standby) + QStringLiteral(" V"))
          << Line(tries, Utf8(e.AppleTryCount));
    return lines;
}

}  // namespace rx350::records
