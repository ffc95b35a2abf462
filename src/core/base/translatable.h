// Marks a text of the pure code that the windows show translated: the window looks it up with
// QCoreApplication::translate(context, text), and Qt's lupdate finds it here by this name.
#pragma once

#ifndef QT_TRANSLATE_NOOP
#define QT_TRANSLATE_NOOP(scope, x) x  // as Qt defines it, so both may meet
#endif
