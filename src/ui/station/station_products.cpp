/*
 * Runs the product box above the serial entry: it lists the store's products, resolves scanned
 * product codes, tracks whether the chosen product's limits were confirmed on the instrument, and
 * writes audit lines. Every store access goes through RunWithStore. A job posted to worker_ runs
 * on a private thread, opens the store on first use and returns a continuation that front_ runs
 * back on the constructing thread. On the worker thread, each job reads and changes store_ and
 * pendingAudit_; products_, chosen_ and the labels are changed only in continuations and direct
 * calls. Choose sets Applying or Unverified, and TakeApplied sets Verified or Mismatch.
 * InstrumentLeft and SettingsWritten move a chosen product out of Verified, and only Verified lets
 * a test start with a product or is reported by InForce.
 */
#include "ui/station/station_products.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QLabel>
#include <QWidget>
#include <algorithm>
#include <utility>

#include "store/sqlite_store.h"
#include "system/mailbox.h"
#include "system/thread_handover.h"
#include "ui/preferences/options.h"
#include "ui/preferences/ui_fonts.h"
#include "ui/widgets/notices.h"
#include "ui/widgets/text_colours.h"

namespace rx350::history {

namespace {

const QString kScanPrefixKey = QStringLiteral("Products/ScanPrefix");

QString RefText(const Product& product) {
    return QString::fromStdString(ProductRefText(product.part, product.revision));
}

}  // namespace

StationProducts::StationProducts(QWidget* parent, int top, QString storePath, QString station,
                                 QObject* owner)
    : QObject(owner), storePath_(std::move(storePath)), station_(std::move(station)) {
    // Not set: the usual prefix; set empty: no code is a product.
    scanPrefix_ = shell::Options::ReadValue(kScanPrefixKey, QStringLiteral("P:")).trimmed();

    lbProduct = new QLabel(parent);
    lbProduct->setObjectName("lbProduct");
    // Three rows start at `top`: the label, 20 pixels high; the box at +21, 26 high; and a
    // 40-pixel, two-line state label at +49, ending at top + 89.
    lbProduct->setGeometry(8, top, 145, 20);
    lbProduct->setFont(ui::SongTiFont(12, true));
    cbProduct = new QComboBox(parent);
    cbProduct->setObjectName("cbProduct");
    cbProduct->setGeometry(8, top + 21, 145, 26);
    cbProduct->setFont(ui::SongTiFont(12));
    // A scanner types into the serial entry; the box never takes keystrokes meant for it.
    cbProduct->setFocusPolicy(Qt::NoFocus);
    lbProductState = new QLabel(parent);
    lbProductState->setObjectName("lbProductState");
    lbProductState->setGeometry(8, top + 49, 145, 40);
    lbProductState->setWordWrap(true);
    lbProductState->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lbProductState->setFont(ui::SongTiFont(11, true));
    // activated fires only on a user's pick. Item data is an index into products_, and -1 marks
    // both the none item and a chosen product shown although not listed. Picking either one, or an
    // index out of range, clears the choice.
    connect(cbProduct, &QComboBox::activated, this, [this](int index) {
        const int at = cbProduct->itemData(index).toInt();
        if (at < 0 || at >= static_cast<int>(products_.size()))
            Choose(std::nullopt);
        else
            Choose(products_[static_cast<size_t>(at)]);
    });

    // front_ belongs to this thread and carries answers back. worker_ has no parent so it can be
    // moved to thread_, where every store job runs.
    front_ = std::make_unique<platform::Mailbox>();
    thread_.setObjectName(QStringLiteral("products"));
    worker_ = new platform::Mailbox;
    worker_->moveToThread(&thread_);
    thread_.start();
    Retranslate();
    // The first listing starts at once. Until it answers, the box holds only the none item.
    Refresh();
}

StationProducts::~StationProducts() {
    // The store is closed on the thread that opened it; nothing is answered afterwards.
    worker_->Post([this] {
        // A last try for the audit lines the store refused; what it still refuses is said.
        if (!pendingAudit_.empty()) {
            QString problem;
            WritePendingAudit(store_.get(), problem);
            // Lines still refused after this last try are only logged, with their count and the
            // store's last problem.
            if (!pendingAudit_.empty())
                qWarning("%d audit line(s) could not be stored: %s",
                         static_cast<int>(pendingAudit_.size()), qUtf8Printable(problem));
        }
        // The store is released on the worker thread, before that thread quits.
        store_.reset();
        platform::HandOverTo(worker_);
        QThread::currentThread()->quit();
    });
    // This blocks until the posted job has run and the thread has quit. Only then is worker_ taken
    // over and deleted on this thread.
    thread_.wait();
    platform::TakeOverAt(worker_);
    delete worker_;
    // front_ is closed last, after the worker can no longer post to it.
    front_->Close();
}

void StationProducts::RunWithStore(StoreJob job) {
    worker_->Post([this, job = std::move(job)] {
        QString problem;
        // The store is opened lazily, by the first job. A failed open is tried again by every
        // later job, and meanwhile each job gets a null store and the open's error text.
        if (!store_) {
            StoreResult<std::unique_ptr<SqliteStore>> opened = SqliteStore::Open(storePath_);
            if (opened)
                store_ = std::move(*opened);
            else
                problem = QString::fromStdString(opened.error().message);
        }
        // The job runs here with the store. What it returns runs on front_'s thread, and an empty
        // function posts nothing.
        std::function<void()> then = job(store_.get(), problem);
        if (then) front_->Post(std::move(then));
    });
}

void StationProducts::Refresh() {
    // The problem text is ignored: a store that cannot be read lists nothing, leaving only the
    // none item and any chosen product in the box.
    RunWithStore([this](HistoryStore* store, QString) -> std::function<void()> {
        std::vector<Product> products;
        if (store) {
            ProductCatalog catalog(*store);
            if (auto listed = catalog.List(false)) products = std::move(*listed);
        }
        return [this, products] { TakeList(products); };
    });
}

void StationProducts::TakeList(const std::vector<Product>& products) {
    products_ = products;
    ShowChoice();
    emit listed();
}

void StationProducts::TakeScannedCode(const QString& code) {
    // The code is parsed here first. Text that is no product reference shows as unknown at once,
    // without a trip to the store.
    const std::optional<ProductRef> ref = ParseProductRef(code.trimmed().toStdString());
    if (!ref) {
        unknownCode_ = code.trimmed();
        ShowState();
        emit scanned(false);
        return;
    }
    RunWithStore([this, ref = *ref, code](HistoryStore* store, QString) -> std::function<void()> {
        std::optional<Product> found;
        std::vector<Product> products;
        if (store) {
            ProductCatalog catalog(*store);
            if (auto resolved = catalog.Resolve(ref)) found = std::move(*resolved);
            if (auto listed = catalog.List(false)) products = std::move(*listed);
        }
        // A retired revision is not put on an instrument.
        if (found && found->Retired()) found.reset();
        return [this, found, products, code] {
            // The list is renewed even when the code is unknown. In that case the current choice
            // stays as it was.
            products_ = products;
            if (!found) {
                unknownCode_ = code.trimmed();
                ShowChoice();
                emit scanned(false);
                return;
            }
            Choose(found);
            emit scanned(true);
        };
    });
}

void StationProducts::Choose(const std::optional<Product>& product) {
    unknownCode_.clear();
    chosen_ = product;
    if (!chosen_) {
        state_ = State::None;
        ShowChoice();
        return;
    }
    // With an apply handler, the product is sent to the instrument and waits for TakeApplied;
    // without one, it stays Unverified. The label shows the new state before apply runs.
    state_ = apply ? State::Applying : State::Unverified;
    ShowChoice();
    if (apply) apply(*chosen_);
}

void StationProducts::TakeApplied(const Product& product, const std::optional<RawSettings>& after) {
    // An answer for a product chosen before the current one.
    if (!chosen_ || chosen_->part != product.part || chosen_->revision != product.revision) return;
    // No readback leaves the product Unverified. A readback makes it Verified only when SameLimits
    // matches it against the product's stored settings.
    if (!after)
        state_ = State::Unverified;
    else
        state_ = SameLimits(*after, chosen_->settings) ? State::Verified : State::Mismatch;
    ShowState();
}

void StationProducts::InstrumentLeft() {
    if (!chosen_) return;
    state_ = State::Unverified;
    ShowState();
}

void StationProducts::SettingsWritten() {
    if (!chosen_) return;
    // A settings write marks the product Changed, which blocks tests until a later TakeApplied
    // verifies it again.
    state_ = State::Changed;
    ShowState();
}

bool StationProducts::MayStartTest() {
    // Having no product never blocks a test. Any chosen state other than Verified blocks, Applying
    // included.
    if (!chosen_ || state_ == State::Verified) return true;
    ShowNotice(QCoreApplication::translate("StationProducts", "仪器设置与产品不符"));
    return false;
}

std::optional<Product> StationProducts::InForce() const {
    // A chosen but unverified product yields none, so results are recorded without it.
    if (state_ != State::Verified) return std::nullopt;
    return chosen_;
}

void StationProducts::StampTime(AuditEntry& entry) {
    const QDateTime now = QDateTime::currentDateTime();
    entry.timeUtcMs = now.toMSecsSinceEpoch();
    // offsetFromUtc is in seconds: UTC+8 gives 28800 / 60 = 480 minutes.
    entry.utcOffsetMinutes = now.offsetFromUtc() / 60;
}

// The stamp is built on the caller's thread, so operator_ and station_ are read there, never on
// the worker.
AuditEntry StationProducts::Stamp() const {
    AuditEntry entry;
    StampTime(entry);
    entry.station = station_.toStdString();
    entry.operatorName = operator_.toStdString();
    return entry;
}

void StationProducts::WriteAudit(AuditEntry entry) {
    // Only the mailboxes are touched here: this may run on the instrument's thread.
    RunWithStore([this, entry = std::move(entry)](HistoryStore* store,
                                                  QString problem) -> std::function<void()> {
        // The new line queues behind any earlier refused lines, so audit order survives failures.
        pendingAudit_.push_back(entry);
        WritePendingAudit(store, problem);
        const int unsaved = static_cast<int>(pendingAudit_.size());
        // Only the count and the problem cross back to the owner's thread. audited(true) means no
        // line is pending.
        return [this, unsaved, problem] {
            unsavedAudit_ = unsaved;
            auditProblem_ = problem;
            ShowState();
            emit audited(unsaved == 0);
        };
    });
}

void StationProducts::WritePendingAudit(HistoryStore* store, QString& problem) {
    // In their order: a line the store refuses waits, and so do the lines after it.
    size_t written = 0;
    // With no store, nothing is written or erased, and problem keeps the open's error.
    if (store) {
        ProductCatalog catalog(*store);
        // With three lines pending and the second refused, written stops at 1. The first line is
        // erased and the other two wait, in order, for the next write or the destructor's last
        // try.
        for (; written < pendingAudit_.size(); ++written) {
            const StoreResult<> result = catalog.Audit(pendingAudit_[written]);
            if (!result) {
                problem = QString::fromStdString(result.error().message);
                break;
            }
        }
    }
    pendingAudit_.erase(pendingAudit_.begin(),
                        pendingAudit_.begin() + static_cast<std::ptrdiff_t>(written));
}

void StationProducts::SaveAsNewRevision(Product product) {
    // The creation fields come from the same stamp that goes with the revision as its audit data,
    // so both carry the same time, station and operator.
    AuditEntry who = Stamp();
    product.createdAtMs = who.timeUtcMs;
    product.createdBy = who.operatorName;
    product.station = who.station;
    RunWithStore(
        [this, product, who](HistoryStore* store, QString problem) -> std::function<void()> {
            std::optional<Product> added;
            std::vector<Product> products;
            if (store) {
                ProductCatalog catalog(*store);
                StoreResult<Product> result = catalog.AddRevision(product, who);
                if (result)
                    added = std::move(*result);
                else
                    problem = QString::fromStdString(result.error().message);
                // The list is reread after either outcome, so the box shows the catalog as it now
                // stands.
                if (auto listed = catalog.List(false)) products = std::move(*listed);
            }
            return [this, added, products, problem] {
                products_ = products;
                // On failure the current choice stays, and the notice gives the store's reason, or
                // the open's error when there is no store.
                if (!added) {
                    ShowNotice(QCoreApplication::translate("StationProducts", "无法保存产品：%1")
                                   .arg(problem));
                    ShowChoice();
                    emit saved(false, problem);
                    return;
                }
                // A saved revision is chosen at once, which also sends it to the instrument when
                // apply is set.
                Choose(added);
                emit saved(true, QString());
            };
        });
}

void StationProducts::ShowChoice() {
    cbProduct->clear();
    // Item 0 is always the none item; every later listed item carries its index in products_.
    cbProduct->addItem(QCoreApplication::translate("StationProducts", "(无产品)"), -1);
    int current = 0;
    for (size_t i = 0; i < products_.size(); ++i) {
        const Product& p = products_[i];
        QString text = RefText(p);
        if (!p.name.empty()) text += QStringLiteral(" ") + QString::fromStdString(p.name);
        cbProduct->addItem(text, static_cast<int>(i));
        cbProduct->setItemData(cbProduct->count() - 1, text, Qt::ToolTipRole);
        if (chosen_ && chosen_->part == p.part && chosen_->revision == p.revision)
            current = cbProduct->count() - 1;
    }
    // A chosen product no longer listed (retired meanwhile) still shows what is in force.
    if (chosen_ && current == 0) {
        cbProduct->addItem(RefText(*chosen_), -1);
        current = cbProduct->count() - 1;
    }
    cbProduct->setCurrentIndex(current);
    // The list opens as wide as its longest name, over the grid beside it.
    int widest = 0;
    for (int i = 0; i < cbProduct->count(); ++i)
        widest = std::max(
            widest, cbProduct->view()->fontMetrics().horizontalAdvance(cbProduct->itemText(i)));
    cbProduct->view()->setTextElideMode(Qt::ElideNone);
    cbProduct->view()->setMinimumWidth(widest + 32);
    ShowState();
}

void StationProducts::ShowState() {
    QString text;
    // The colour is red unless the product is verified, and unsaved audit lines turn it red again.
    QColor colour(0xC0, 0x00, 0x00);
    if (chosen_) {
        const QString ref = RefText(*chosen_);
        if (state_ == State::Verified) {
            text = QCoreApplication::translate("StationProducts", "产品: %1 已验证").arg(ref);
            colour = QColor(0x00, 0x80, 0x00);
        } else {
            text = QCoreApplication::translate("StationProducts", "仪器设置与产品不符");
        }
        QString why;
        switch (state_) {
            case State::Applying:
                why = QCoreApplication::translate("StationProducts", "正在写入仪器设置…");
                break;
            case State::Mismatch:
                why = QCoreApplication::translate("StationProducts", "仪器读回的设置与产品 %1 不同")
                          .arg(ref);
                break;
            case State::Unverified:
                why = QCoreApplication::translate("StationProducts", "产品 %1 尚未在仪器上验证")
                          .arg(ref);
                break;
            case State::Changed:
                why = QCoreApplication::translate("StationProducts", "设置已修改，产品 %1 不再有效")
                          .arg(ref);
                break;
            default:
                break;
        }
        lbProductState->setToolTip(why);
    } else {
        lbProductState->setToolTip(QString());
    }
    // An unknown scanned code is added as its own line below any product text.
    if (!unknownCode_.isEmpty()) {
        if (!text.isEmpty()) text += QStringLiteral("\n");
        text += QCoreApplication::translate("StationProducts", "未知产品: %1").arg(unknownCode_);
    }
    // Until the store takes the audit lines again, whatever the state, someone must look.
    if (unsavedAudit_ > 0) {
        if (!text.isEmpty()) text += QStringLiteral("\n");
        text += QCoreApplication::translate("StationProducts", "审计记录未保存");
        QString tip = lbProductState->toolTip();
        if (!tip.isEmpty()) tip += QStringLiteral("\n");
        // The audit problem is appended below any state explanation already in the tooltip.
        lbProductState->setToolTip(tip + auditProblem_);
        colour = QColor(0xC0, 0x00, 0x00);
    }
    lbProductState->setText(text);
    platform::SetTextColour(lbProductState, colour);
}

void StationProducts::Retranslate() {
    lbProduct->setText(QCoreApplication::translate("StationProducts", "产品"));
    // ShowChoice rebuilds every item, so the none item's text follows the language as well.
    ShowChoice();
}

}  // namespace rx350::history
