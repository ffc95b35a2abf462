// The status bar's connection panel.
#pragma once

#include <QColor>
#include <QString>

#include "instrument/instrument_link.h"

class QLabel;

namespace rx350::shell {

class StatusView {
public:
    explicit StatusView(QLabel* connection) : connection_(connection) {}

    // "仪器未连接", "仪器已连接" or occupied, in the current language where it has one.
    void ShowConnection(link::ConnectionState state);
    // Connected, but the instrument let a request's whole wait pass without an answer.
    void ShowNotAnswering();
    // The instrument works on what was asked ("通信中..."); false gives the connection back.
    void ShowBusy(bool busy);

    // Shows the panel's text again in the current language.
    void Retranslate();

private:
    QLabel* connection_;
    const char* shown_ = nullptr;  // the untranslated text of the connection state
    bool busy_ = false;
    QColor colour_;
};

}  // namespace rx350::shell
