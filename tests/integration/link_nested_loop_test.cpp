// A message handler that runs a nested event loop (a modal box) must not stop the delivery of
// the messages that arrive meanwhile or after it.
#include <QEventLoop>
#include <QTest>
#include <QTimer>

#include "instrument/instrument_link.h"
#include "support/sim_process.h"
#include "support/test_support.h"

using namespace rx350;

class LinkNestedLoopTest : public QObject {
    Q_OBJECT
private slots:
    void messagesKeepComingAfterAModalBoxInAHandler() {
        testing::TestEnvironment env;
        testing::SimProcess sim;
        QVERIFY(sim.Start());
        link::InstrumentLink link;
        QObject::connect(&link, &link::InstrumentLink::deviceChange, &link,
                         [&] { link.HandleDeviceChange(); });
        QStringList texts;
        bool boxShown = false;
        link.SetMessageHandler([&](uint32_t type, const uint8_t* payload, uint32_t length) {
            if (type != 3) return;
            texts << QString::fromLatin1(
                reinterpret_cast<const char*>(payload),
                static_cast<int>(qstrnlen(reinterpret_cast<const char*>(payload), length)));
            if (boxShown) return;
            boxShown = true;
            // What a modal box does: a nested loop, while the instrument goes on sending.
            sim.Send("text second");
            QEventLoop box;
            QTimer::singleShot(400, &box, &QEventLoop::quit);
            box.exec();
        });
        link.HandleDeviceChange();
        link.EnablePosting();
        QVERIFY(link.HasReaderThread());
        sim.Send("text first");
        QTRY_COMPARE_WITH_TIMEOUT(texts.size(), 2, 5000);
        sim.Send("text third");
        QTRY_COMPARE_WITH_TIMEOUT(texts.size(), 3, 5000);
        QCOMPARE(texts, QStringList({"first", "second", "third"}));
    }
};

QTEST_MAIN(LinkNestedLoopTest)
#include "link_nested_loop_test.moc"
