/*
 * Shows one stored test record in a read-only dialog. The cable type and result grid are painted
 * by a production view from the record's own result, beside the verdict, the record's details and
 * the limits in force when it was tested. ExportCertificate asks for a path through askSavePath,
 * writes a PDF with WriteCertificate and reports the result through certificateWritten. CellText
 * reads the painted grid back through the same view.
 */
#include "records/record_dialog.h"

#include <QDir>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

#include "history/history_time.h"
#include "platform/draw_grid.h"
#include "platform/notices.h"
#include "platform/text_colours.h"
#include "records/certificate.h"
#include "records/records_texts.h"
#include "results/instrument_messages.h"
#include "results/production_view.h"
#include "shell/app_state.h"
#include "shell/ui_fonts.h"

namespace rx350::records {

namespace {

QString Utf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// An empty field is shown as an em dash instead of a blank.
QString OrDash(const std::string& text) {
    return text.empty() ? QStringLiteral("—") : Utf8(text);
}

}  // namespace

RecordDialog::RecordDialog(const history::HistoryRecord& record, QWidget* parent)
    : QDialog(parent), record_(record), shown_(record.Result()) {
    setObjectName("fmRecord");
    setFont(ui::SongTiFont(12));
    setWindowTitle(Tr("测试记录", "測試記錄", "Test record") + QStringLiteral(" — ") +
                   OrDash(record.serial));

    lbCableType = new QLabel(QString::fromUtf8(results::CableTypeCaption(shown_)), this);
    lbCableType->setObjectName("lbCableType");
    lbCableType->setFont(ui::SongTiFont(20));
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
    QFont big = ui::SongTiFont(12);
    big.setPixelSize(44);
    big.setBold(true);
    lbVerdict->setFont(big);
    QPalette ground = lbVerdict->palette();
    ground.setColor(QPalette::Window, Qt::black);
    lbVerdict->setPalette(ground);
    const uint32_t rgb = results::VerdictColour(shown_);
    // The packed 0xRRGGBB value is split into its three bytes; for example, 0x00FF00 gives red 0,
    // green 255, blue 0.
    platform::SetTextColour(lbVerdict, QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF));

    // The time line slices this text by position: characters 0 to 9 as the date, 11 to 18 as the
    // time, and everything from 23 on as the offset. It therefore depends on that fixed layout.
    const std::string iso = history::FormatIso8601(record.timeUtcMs, record.utcOffsetMinutes);
    const QStringList details = {
        Tr("条码", "條碼", "Serial") + QStringLiteral(": ") + OrDash(record.serial),
        Tr("次数", "次數", "Attempt") + QStringLiteral(": ") + QString::number(record.attempt),
        Tr("操作员", "操作員", "Operator") + QStringLiteral(": ") + OrDash(record.operatorName),
        Tr("工位", "工位", "Station") + QStringLiteral(": ") + OrDash(record.station),
        Tr("批号", "批號", "Lot") + QStringLiteral(": ") + OrDash(record.lot),
        Tr("时间", "時間", "Time") + QStringLiteral(": ") +
            Utf8(iso.substr(0, 10) + " " + iso.substr(11, 8) + " (UTC" + iso.substr(23) + ")"),
    };
    lbDetails = new QLabel(details.join(QLatin1Char('\n')), this);
    lbDetails->setObjectName("lbDetails");
    lbDetails->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* limitsBox = new QGroupBox(Tr("测试时的设置", "測試時的設定", "Limits in force"), this);
    limitsBox->setObjectName("gbLimits");
    lbLimits = new QLabel(LimitsLines(record.limits).join(QLatin1Char('\n')), limitsBox);
    lbLimits->setObjectName("lbLimits");
    lbLimits->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lbLimits->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto* limitsLayout = new QVBoxLayout(limitsBox);
    limitsLayout->addWidget(lbLimits);

    auto* close = new QPushButton(Tr("关闭", "關閉", "Close"), this);
    close->setObjectName("btnClose");
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    btnCertificate = new QPushButton(Tr("导出证书…", "匯出證書…", "Export certificate…"), this);
    btnCertificate->setObjectName("btnCertificate");
    connect(btnCertificate, &QPushButton::clicked, this, &RecordDialog::ExportCertificate);
    // ExportCertificate calls this member to get the path, so replacing it changes where the path
    // comes from without touching the export.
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
    auto* row = new QHBoxLayout(this);
    row->addLayout(left, 1);
    row->addLayout(right);
}

RecordDialog::~RecordDialog() = default;

// The suggested name uses the serial, or the uuid when the serial is empty. Every character
// outside letters, digits, dot, underscore and hyphen becomes an underscore; for example, A/B 7
// becomes A_B_7. An empty path means the choice was cancelled: nothing is written, no signal is
// sent and an empty string is returned.
QString RecordDialog::ExportCertificate() {
    QString name = Utf8(record_.serial.empty() ? record_.uuid : record_.serial);
    // A serial is free text: only what is safe in a file name goes into the suggestion.
    name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9._-]")), QStringLiteral("_"));
    const QString path =
        askSavePath(Tr("导出证书", "匯出證書", "Export certificate"),
                    QDir::home().filePath(QStringLiteral("rx350-certificate-%1.pdf").arg(name)),
                    Tr("PDF 文件 (*.pdf)", "PDF 檔案 (*.pdf)", "PDF files (*.pdf)"));
    if (path.isEmpty()) return {};
    const CertificateOutcome outcome = WriteCertificate(path, record_, LanguageIndex);
    // A failed write is also shown as a notice, with the error text in it.
    if (!outcome.written)
        ShowNotice(Tr("导出失败：%1", "匯出失敗：%1", "The export failed: %1").arg(outcome.error));
    // Sent once a path was chosen, whether or not the write worked, carrying the same error text
    // that is returned.
    emit certificateWritten(path, outcome.error);
    return outcome.error;
}

// The text comes from the production view that painted the grid.
QString RecordDialog::CellText(int col, int row) const {
    return view_->CellText(col, row);
}

}  // namespace rx350::records
