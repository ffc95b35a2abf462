// The main window's settings button: read the record, let the operator edit it, write it back.
#include "link/instrument_link.h"
#include "link/instrument_operations.h"
#include "platform/notices.h"
#include "settings/settings_dialog.h"
#include "settings/settings_rules.h"
#include "shell/main_window.h"

namespace rx350 {

void TfmMain::btnEditClick() {
    if (!HasReaderThread()) {
        ShowNotice(QStringLiteral("仪器未连接!"));
        return;
    }
    // The write goes to the instrument that was read, or nowhere.
    const link::PinnedInstrument instrument(*link_);
    const link::Outcome<settings::TInstrumentSettings> received = link::ReadSettings(*link_);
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
    if (!link::WriteSettings(instrument, edited))
        ShowNotice(QStringLiteral("写入仪器设置失败,仪器未连接!"));
}

}  // namespace rx350
