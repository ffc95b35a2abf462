// The product box on the production page: which product the station tests with, chosen from the
// box or by scanning its part number into the serial entry, and whether the instrument in hand
// holds that product's limits. A product counts only once the instrument gave its limits back
// after they were written (verified): until then, after every new instrument and after every
// write of the settings dialog, testing is refused. The product list, the new revisions and the
// audit go to the station's store on a thread of their own; the window never waits for it.
#pragma once

#include <QObject>
#include <QString>
#include <QThread>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "store/products.h"

class QComboBox;
class QLabel;
class QWidget;

namespace rx350::platform {
class Mailbox;
}

namespace rx350::history {

class HistoryStore;
class SqliteStore;

class StationProducts final : public QObject {
    Q_OBJECT
public:
    enum class State {
        None,        // no product chosen: tests run as they always did
        Applying,    // its limits are on their way to the instrument
        Verified,    // the instrument gave them back
        Mismatch,    // the instrument gave back other limits
        Unverified,  // no instrument, or the read-back failed
        Changed,     // the settings dialog wrote other limits since
    };

    // The controls go into `parent` (the production page's button column) at `top`.
    StationProducts(QWidget* parent, int top, QString storePath, QString station,
                    QObject* owner = nullptr);
    ~StationProducts() override;

    // The part number prefix of a scanned code ([Products] ScanPrefix, "P:" when not set; an
    // empty value turns scanning off).
    const QString& ScanPrefix() const { return scanPrefix_; }
    // A scanned code without its prefix ("ABC-1" or "ABC-1@2"): the product it names is chosen,
    // an unknown one is said and changes nothing.
    void TakeScannedCode(const QString& code);
    // Chooses `product` (none: no product) and asks for it to be put on the instrument.
    void Choose(const std::optional<Product>& product);
    // Reads the list of products in use again (the box keeps its choice).
    void Refresh();

    // The instrument's read-back after the window wrote the chosen product (`after` none: it
    // could not be read, or there was no instrument).
    void TakeApplied(const Product& product, const std::optional<RawSettings>& after);
    // The instrument left, or another came: the product must be verified on it again.
    void InstrumentLeft();
    // The settings dialog wrote the instrument: the product's limits are no longer in force.
    void SettingsWritten();

    // False, with a notice, while a product is chosen and not verified.
    bool MayStartTest();
    // The product the results are recorded with: the chosen one while it is verified.
    std::optional<Product> InForce() const;
    const std::optional<Product>& Chosen() const { return chosen_; }
    State Current() const { return state_; }

    // An audit line with this station and its operator, stamped now (the window's thread).
    AuditEntry Stamp() const;
    // Writes `entry` as it is on the store's thread, from any thread: an exchange audits what it
    // did on the instrument's thread, so a window closed meanwhile loses no line. The products
    // must outlive the exchange. A line the store refuses is kept and written before the next
    // one; until then the page says so.
    void WriteAudit(AuditEntry entry);
    // Stamps `entry` with the time now, on any thread.
    static void StampTime(AuditEntry& entry);
    // Audit lines the store has refused and not yet taken.
    int UnsavedAuditLines() const { return unsavedAudit_; }
    // Stores `product` as the next revision of its part, then chooses it.
    void SaveAsNewRevision(Product product);
    // The operator named in the audit lines.
    void SetOperator(const QString& name) { operator_ = name; }

    void Retranslate();

    // Puts the chosen product on the instrument (the window's session does it, then calls
    // TakeApplied). Unset: nothing is written and the product stays unverified.
    std::function<void(const Product&)> apply;

    QLabel* lbProduct = nullptr;
    QComboBox* cbProduct = nullptr;
    QLabel* lbProductState = nullptr;

signals:
    // The list was read (tests wait for it), and a scanned code was looked up.
    void listed();
    void scanned(bool known);
    // An audit line was written, with every line kept before it (false: lines wait for the
    // store), and a new revision was written (or failed, with the store's words).
    void audited(bool ok);
    void saved(bool ok, const QString& problem);

private:
    using StoreJob = std::function<std::function<void()>(HistoryStore* store, QString problem)>;
    void RunWithStore(StoreJob job);
    void TakeList(const std::vector<Product>& products);
    void ShowChoice();
    void ShowState();
    void WritePendingAudit(HistoryStore* store, QString& problem);  // on thread_

    QString storePath_;
    QString station_;
    QString operator_;
    QString scanPrefix_;
    std::vector<Product> products_;
    std::optional<Product> chosen_;
    State state_ = State::None;
    QString unknownCode_;  // the last scanned code that named no product, until the next choice
    QString saveProblem_;
    int unsavedAudit_ = 0;  // as last said by the store's thread
    QString auditProblem_;

    QThread thread_;
    platform::Mailbox* worker_ = nullptr;  // lives on thread_
    std::unique_ptr<platform::Mailbox> front_;
    std::unique_ptr<SqliteStore> store_;    // opened and used on thread_ only
    std::vector<AuditEntry> pendingAudit_;  // refused lines, oldest first; thread_ only
};

}  // namespace rx350::history
