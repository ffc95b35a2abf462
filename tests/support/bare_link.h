// The program's instrument link without a window: device changes handled as the window would,
// messages recorded.
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>

#include "instrument/instrument_link.h"

namespace rx350::testing {

struct BareLink {
    link::InstrumentLink link;
    QList<QPair<uint32_t, QByteArray>> messages;
    BareLink() {
        QObject::connect(&link, &link::InstrumentLink::deviceChange, &link,
                         [this] { link.HandleDeviceChange(); });
        link.SetMessageHandler([this](uint32_t type, const uint8_t* payload, uint32_t length) {
            messages.append({type, QByteArray(reinterpret_cast<const char*>(payload),
                                              static_cast<int>(length))});
        });
        link.HandleDeviceChange();
        link.EnablePosting();
    }
};

}  // namespace rx350::testing
