// Modal boxes go through one replaceable presenter, so tests can read what would have been shown
// instead of blocking on a dialog.
#pragma once

#include <QString>

class QWidget;

namespace rx350::platform {

class NoticePresenter {
public:
    virtual ~NoticePresenter() = default;
    // An information box with one OK button.
    virtual void Notice(const QString& text) = 0;
    // An information box with Yes and No; true for Yes.
    virtual bool Question(const QString& text) = 0;
    // An error box (an error that escaped a handler, a value the number parser refused).
    virtual void Error(const QString& text) = 0;
    // An information box whose lines are columns padded with blanks (label, colon, value): it
    // is set in a fixed-pitch face so the colons line up. By default an ordinary notice.
    virtual void ColumnNotice(const QString& text) { Notice(text); }
};

// No box is narrower than this, so its title reads in full.
constexpr int kMinimumNoticeWidth = 320;

// The presenter in use; the default shows skinned message boxes.
NoticePresenter& Notices();
// Replaces the presenter (null restores the default). The caller keeps ownership.
void SetNoticePresenter(NoticePresenter* presenter);

}  // namespace rx350::platform

namespace rx350 {
// Shows `text` in a modal information box with one OK button and returns when it is closed.
void ShowNotice(const QString& text);
// The same for a text laid out in columns with blanks (see NoticePresenter::ColumnNotice).
void ShowColumnNotice(const QString& text);
}  // namespace rx350
