/*
 * Builds the notice for a refused virtual-instrument folder in the current language, with the
 * folder path placed at %1. None gives no text, and the two cases of a folder that cannot be used
 * share one message. All three translations are filled in before one is chosen.
 */
#include "shell/bus_notice.h"

#include "shell/app_state.h"

namespace rx350::shell {

QString BusRefusalText(platform::vhid::BusRefusal refusal, const QString& dir) {
    using platform::vhid::BusRefusal;
    QString simplified, traditional, english;
    switch (refusal) {
        case BusRefusal::None:
            // No refusal means no notice, so an empty string comes back before any text is built.
            return {};
        case BusRefusal::OtherOwner:
            simplified = QStringLiteral(
                "虚拟仪器的文件夹 %1 属于其他用户，程序不使用其中的虚拟仪器。\n"
                "请删除该文件夹，然后重新启动程序。");
            traditional = QStringLiteral(
                "虛擬儀器的資料夾 %1 屬於其他使用者，程式不使用其中的虛擬儀器。\n"
                "請刪除該資料夾，然後重新啟動程式。");
            english = QStringLiteral(
                "The virtual instrument folder %1 belongs to another user, so no virtual "
                "instrument is used from it.\nRemove the folder, then start the program again.");
            break;
        case BusRefusal::OpenToOthers:
            simplified = QStringLiteral(
                "虚拟仪器的文件夹 %1 允许其他用户访问，程序不使用其中的虚拟仪器。\n"
                "请把它设为只有自己可用（chmod 700），然后重新启动程序。");
            traditional = QStringLiteral(
                "虛擬儀器的資料夾 %1 允許其他使用者存取，程式不使用其中的虛擬儀器。\n"
                "請把它設為只有自己可用（chmod 700），然後重新啟動程式。");
            english = QStringLiteral(
                "The virtual instrument folder %1 is open to other users, so no virtual "
                "instrument is used from it.\nMake it private (chmod 700), then start the "
                "program again.");
            break;
        case BusRefusal::CannotCreate:
        // A path that exists but is not a folder gets the same text as one that cannot be created.
        case BusRefusal::NotDirectory:
            simplified = QStringLiteral(
                "无法创建虚拟仪器的文件夹 %1，程序不使用虚拟仪器。\n"
                "请检查该路径，然后重新启动程序。");
            traditional = QStringLiteral(
                "無法建立虛擬儀器的資料夾 %1，程式不使用虛擬儀器。\n"
                "請檢查該路徑，然後重新啟動程式。");
            english = QStringLiteral(
                "The virtual instrument folder %1 cannot be made, so no virtual instrument is "
                "used.\nCheck that path, then start the program again.");
            break;
    }
    // Each translation gets dir at %1, then the choice follows LanguageIndex; an index outside
    // 0..2 yields an empty string.
    return PickLanguageText(simplified.arg(dir), traditional.arg(dir), english.arg(dir));
}

}  // namespace rx350::shell
