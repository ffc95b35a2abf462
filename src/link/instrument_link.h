// The connection to the instrument: check-out, ownership, reader thread, command channel and
// synchronous exchanges. Shared by the window and the command-line tool.
#pragma once

#include <QObject>

namespace rx350::link {

class InstrumentLink : public QObject {
    Q_OBJECT
public:
    explicit InstrumentLink(QObject* parent = nullptr) : QObject(parent) {}
    ~InstrumentLink() override = default;
};

}  // namespace rx350::link
