/*
 * Shows one stored result in a dialog. The constructor derives a test result from the record. It
 * hands the cable-type label and the result grid to a ProductionView, which fills and paints them
 * from that result, and lays out the verdict, the record's details and its limits beside them.
 * ExportCertificate asks for a path through the replaceable askSavePath hook and writes the
 * certificate in the current LanguageIndex. It reports the outcome through its return value and
 * through certificateWritten, and CellText reads back what the view drew.
 */
#include "ui/records/record_dialog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

#include "core/history/history_time.h"
#include "core/results/instrument_messages.h"
#include "documents/certificate.h"
#include "ui/pages/production_view.h"
#include "ui/preferences/app_state.h"
#include "ui/preferences/ui_fonts.h"
#include "ui/records/records_texts.h"
#include "ui/widgets/draw_grid.h"
#include "ui/widgets/notices.h"
#include "ui/widgets/text_colours.h"

namespace rx350::records {

namespace {

// Converts the bytes as UTF-8 using the explicit size, so an embedded zero byte does not cut the
// text short.
QString Utf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Empty fields show as a dash, so a record without a serial, operator, station or lot still gives
// a readable line for each label.
QString OrDash(const std::string& text) {
    return text.empty() ? QStringLiteral("—") : Utf8(text);
}

}  // namespace

// record_ keeps its own copy of the record, and shown_ is the test result derived from it once,
// before any widget is built, since the labels, the grid and the view all read shown_.
RecordDialog::RecordDialog(const history::HistoryRecord& record, QWidget* parent)
    : QDialog(parent), record_(record), shown_(record.Result()) {
    setObjectName("fmRecord");
    setFont(ui::SongTiFont(12));
    setWindowTitle(QCoreApplication::translate("Records", "测试记录") + QStringLiteral(" — ") +
                   OrDash(record.serial));

    lbCableType = new QLabel(QString::fromUtf8(results::CableTypeCaption(shown_)), this);
    lbCableType->setObjectName("lbCableType");
    lbCableType->setFont(ui::SongTiFont(20));
    // The grid starts with the results' own column and row counts and never shrinks below the
    // design size.
    dgResult = new platform::DrawGrid(results::kGridColumns, results::kGridRows, this);
    dgResult->setObjectName("dgResult");
    dgResult->setMinimumSize(results::kGridDesignWidth, results::kGridDesignHeight);
    // The grid is painted by the production page's own view, from the stored record.
    view_ = std::make_unique<results::ProductionView>(
        results::ProductionControls{nullptr, lbCableType, dgResult, nullptr}, shown_, nullptr);
    view_->FitGrid();

    lbVerdict = new QLabel(QString::fromUtf8(results::VerdictCaption(shown_)), this);
    lbVerdict->setObjectName("lbVerdict");
    lbVerdict->setAlignment(Qt::AlignCenter);
    lbVerdict->setAutoFillBackground(true);
    lbVerdict->setMinimumHeight(72);
    // Starts from the 12-pixel SongTi font so its family list of fallbacks is kept, then raises it
    // to 44-pixel bold for the verdict.
    QFont big = ui::SongTiFont(12);
    big.setPixelSize(44);
    big.setBold(true);
    lbVerdict->setFont(big);
    // autoFillBackground paints this black ground behind the verdict colour.
    QPalette ground = lbVerdict->palette();
    ground.setColor(QPalette::Window, Qt::black);
    lbVerdict->setPalette(ground);
    // VerdictColour packs the colour as 0xRRGGBB; for 0xFF0000 the shifts give red 255, green 0,
    // blue 0.
    const uint32_t rgb = results::VerdictColour(shown_);
    platform::SetTextColour(lbVerdict, QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF));

    // Date and time are cut out of the ISO text: the first ten characters, the eight after the
    // separator, and the offset from the 24th character on. The four characters after the seconds
    // are dropped, giving "date time (UTC offset)".
    const std::string iso = history::FormatIso8601(record.timeUtcMs, record.utcOffsetMinutes);
    const QStringList details = {
        QCoreApplication::translate("Records", "条码") + QStringLiteral(": ") +
            OrDash(record.serial),
        QCoreApplication::translate("Records", "次数") + QStringLiteral(": ") +
            QString::number(record.attempt),
        QCoreApplication::translate("Records", "操作员") + QStringLiteral(": ") +
            OrDash(record.operatorName),
        QCoreApplication::translate("Records", "工位") + QStringLiteral(": ") +
            OrDash(record.station),
        QCoreApplication::translate("Records", "批号") + QStringLiteral(": ") + OrDash(record.lot),
        QCoreApplication::translate("Records", "时间") + QStringLiteral(": ") +
            Utf8(iso.substr(0, 10) + " " + iso.substr(11, 8) + " (UTC" + iso.substr(23) + ")"),
    };
    lbDetails = new QLabel(details.join(QLatin1Char('\n')), this);
    lbDetails->setObjectName("lbDetails");
    // Details and limits can be selected and copied with the mouse but not edited.
    lbDetails->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* limitsBox = new QGroupBox(QCoreApplication::translate("Records", "测试时的设置"), this);
    limitsBox->setObjectName("gbLimits");
    // LimitsLines gives the settings in force when the record was tested, which are joined with
    // newlines into one label.
    lbLimits = new QLabel(LimitsLines(record.limits).join(QLatin1Char('\n')), limitsBox);
    lbLimits->setObjectName("lbLimits");
    lbLimits->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lbLimits->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto* limitsLayout = new QVBoxLayout(limitsBox);
    limitsLayout->addWidget(lbLimits);

    auto* close = new QPushButton(QCoreApplication::translate("Records", "关闭"), this);
    close->setObjectName("btnClose");
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    btnCertificate = new QPushButton(QCoreApplication::translate("Records", "导出证书…"), this);
    btnCertificate->setObjectName("btnCertificate");
    connect(btnCertificate, &QPushButton::clicked, this, &RecordDialog::ExportCertificate);
    // The default hook opens a save dialog parented to this dialog; an empty answer means
    // cancelled.
    askSavePath = [this](const QString& title, const QString& suggested, const QString& types) {
        return QFileDialog::getSaveFileName(this, title, suggested, types);
    };
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnCertificate);
    buttons->addWidget(close);

    auto* left = new QVBoxLayout;
    left->addWidget(lbCableType);
    left->addWidget(dgResult, 1);
    auto* right = new QVBoxLayout;
    right->addWidget(lbVerdict);
    right->addWidget(lbDetails);
    right->addWidget(limitsBox, 1);
    right->addLayout(buttons);
    // The grid's column takes the spare width (stretch 1) and the right column its natural width;
    // within the right column the limits box takes the spare height.
    auto* row = new QHBoxLayout(this);
    row->addLayout(left, 1);
    row->addLayout(right);
}

RecordDialog::~RecordDialog() = default;

QString RecordDialog::ExportCertificate() {
    // A record without a serial is named after its uuid.
    QString name = Utf8(record_.serial.empty() ? record_.uuid : record_.serial);
    // A serial is free text: only what is safe in a file name goes into the suggestion.
    name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9._-]")), QStringLiteral("_"));
    // For serial "A/B 12" the suggestion becomes rx350-certificate-A_B_12.pdf in the home folder.
    const QString path =
        askSavePath(QCoreApplication::translate("Records", "导出证书"),
                    QDir::home().filePath(QStringLiteral("rx350-certificate-%1.pdf").arg(name)),
                    QCoreApplication::translate("Records", "PDF 文件 (*.pdf)"));
    // Cancelling writes nothing, shows nothing and emits nothing.
    if (path.isEmpty()) return {};
    // The certificate is made from the stored record, in the language in force now rather than the
    // one used when it was tested.
    const CertificateOutcome outcome = WriteCertificate(path, record_, LanguageIndex);
    if (!outcome.written)
        ShowNotice(QCoreApplication::translate("Records", "导出失败：%1").arg(outcome.error));
    // certificateWritten is emitted whether or not the write succeeded, after ShowNotice has
    // returned; listeners tell the cases apart by error.
    emit certificateWritten(path, outcome.error);
    return outcome.error;
}

// Reads back through the view, so it gives the text the grid drew.
QString RecordDialog::CellText(int col, int row) const {
    return view_->CellText(col, row);
}

}  // namespace rx350::records
