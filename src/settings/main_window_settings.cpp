// The main window's settings button: read the record, let the operator edit it, write it back.
#include <array>

#include "link/instrument_link.h"
#include "link/protocol.h"
#include "platform/notices.h"
#include "settings/settings_dialog.h"
#include "settings/settings_exchange.h"
#include "settings/settings_rules.h"
#include "shell/main_window.h"

namespace rx350 {

namespace settings {

std::optional<TInstrumentSettings> ReadInstrumentSettings(TfmMain& main) {
    if (!main.HasReaderThread()) return std::nullopt;
    static constexpr uint8_t kRequest[] = {0x20};
    std::array<uint8_t, TInstrumentSettings::kSize> answer{};
    uint32_t received = 0;
    if (!main.Link()->Exchange(link::CMD_READ_SETTINGS, kRequest, sizeof kRequest,
                               link::MSG_SETTINGS, answer.data(), answer.size(),
                               kSettingsAnswerTimeoutMs, &received))
        return std::nullopt;
    // A short answer is no record: its missing words would be made up.
    return TInstrumentSettings::FromBytes(answer.data(), received);
}

bool WriteInstrumentSettings(TfmMain& main, const TInstrumentSettings& record) {
    const auto bytes = record.ToBytes();
    return main.SendCommand(link::CMD_WRITE_SETTINGS, bytes.data(),
                            static_cast<int32_t>(bytes.size()));
}

}  // namespace settings

void TfmMain::btnEditClick() {
    if (!HasReaderThread()) {
        ShowNotice(QStringLiteral("仪器未连接!"));
        return;
    }
    const std::optional<settings::TInstrumentSettings> received =
        settings::ReadInstrumentSettings(*this);
    if (!received) {
        ShowNotice(QStringLiteral("读取仪器设置失败!"));
        return;
    }
    if (!settings::fmSettings) settings::fmSettings = new settings::TfmSettings(this);
    settings::TfmSettings& dialog = *settings::fmSettings;
    const std::string separator = dialog.DecimalSeparator();
    dialog.Fill(settings::EntriesFromSettings(*received, separator));
    if (dialog.exec() != QDialog::Accepted) return;
    const settings::TInstrumentSettings edited =
        settings::SettingsFromEntries(*received, dialog.Entries(), separator);
    // The instrument may have gone while the dialog was open; the operator must not believe the
    // new limits are in place.
    if (!settings::WriteInstrumentSettings(*this, edited))
        ShowNotice(QStringLiteral("写入仪器设置失败,仪器未连接!"));
}

}  // namespace rx350
