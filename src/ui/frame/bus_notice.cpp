/*
 * Maps a refusal of the virtual bus folder to the notice shown to the operator. Each case picks
 * its untranslated text through QT_TRANSLATE_NOOP, so the translation tools see every text. The
 * chosen text is translated once at the end in the BusNotice context, with the folder put in for
 * %1.
 */
#include "ui/frame/bus_notice.h"

#include <QCoreApplication>

namespace rx350::shell {

QString BusRefusalText(platform::vhid::BusRefusal refusal, const QString& dir) {
    using platform::vhid::BusRefusal;
    const char* text = "";
    switch (refusal) {
        case BusRefusal::None:
            return {};
        case BusRefusal::OtherOwner:
            text =
                QT_TRANSLATE_NOOP("BusNotice",
                                  "虚拟仪器的文件夹 %1 属于其他用户，程序不使用其中的虚拟仪器。\n"
                                  "请删除该文件夹，然后重新启动程序。");
            break;
        case BusRefusal::OpenToOthers:
            text = QT_TRANSLATE_NOOP(
                "BusNotice",
                "虚拟仪器的文件夹 %1 允许其他用户访问，程序不使用其中的虚拟仪器。\n"
                "请把它设为只有自己可用（chmod 700），然后重新启动程序。");
            break;
        case BusRefusal::CannotCreate:
        // A path that is not a folder gets the same notice as one that cannot be made.
        case BusRefusal::NotDirectory:
            text = QT_TRANSLATE_NOOP("BusNotice",
                                     "无法创建虚拟仪器的文件夹 %1，程序不使用虚拟仪器。\n"
                                     "请检查该路径，然后重新启动程序。");
            break;
    }
    return QCoreApplication::translate("BusNotice", text).arg(dir);
}

}  // namespace rx350::shell
