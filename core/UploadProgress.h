#pragma once

#include <QDialog>

class AviPlayer;
class QLabel;
class QProgressBar;

// The modeless window a download keeps open while it receives score records: status, record
// number, a bar of records received and the file-copy animation.
class UploadProgress : public QDialog {
    Q_OBJECT

public:
    explicit UploadProgress(QWidget* parent = nullptr);

    void StartTransferAnim();
    void StopTransferAnim();

    QLabel* StatusText = nullptr;
    QLabel* UploadIndex = nullptr;
    QProgressBar* Progress = nullptr;
    AviPlayer* Animation1 = nullptr;
};
