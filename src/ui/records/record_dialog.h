// One stored result shown as the production page showed it when it was tested: the verdict, the
// cable type and the result grid (painted by the production page's own view from the stored
// record), with who tested which cable where and when, and the limits in force.
#pragma once

#include <QDialog>
#include <functional>
#include <memory>

#include "core/history/history_record.h"
#include "core/results/test_result.h"

class QLabel;
class QPushButton;

namespace rx350::platform {
class DrawGrid;
}
namespace rx350::results {
class ProductionView;
}

namespace rx350::records {

class RecordDialog final : public QDialog {
    Q_OBJECT
public:
    explicit RecordDialog(const history::HistoryRecord& record, QWidget* parent = nullptr);
    ~RecordDialog() override;

    const history::HistoryRecord& Record() const { return record_; }
    // The text of grid cell (col, row) as drawn.
    QString CellText(int col, int row) const;
    // 导出证书…: asks where, then writes the result's certificate there. Empty text when it
    // was written or cancelled, else what failed (also shown in a notice).
    QString ExportCertificate();

    // Asks where to save; empty: cancelled. The default shows a save dialog; tests replace it.
    std::function<QString(const QString& title, const QString& suggested, const QString& types)>
        askSavePath;

    QLabel* lbVerdict = nullptr;
    QLabel* lbCableType = nullptr;
    QLabel* lbDetails = nullptr;
    QLabel* lbLimits = nullptr;
    platform::DrawGrid* dgResult = nullptr;
    QPushButton* btnCertificate = nullptr;

signals:
    // The certificate was written to `path`, or not (`error` says why).
    void certificateWritten(const QString& path, const QString& error);

private:
    history::HistoryRecord record_;
    results::TTestResult shown_;
    std::unique_ptr<results::ProductionView> view_;
};

}  // namespace rx350::records
