#pragma once

#include <QWidget>

class QLabel;
class ActivityIndicator;

// Holds its content; while blocking, the content keeps its place but is invisible and disabled,
// and a spinner with a title and a detail line sits centred over it.
class BlockingOverlayView : public QWidget
{
    Q_OBJECT
public:
    explicit BlockingOverlayView(QWidget* content, QWidget* parent = nullptr);

    void setBlocking(bool blocking, const QString& titleText = {}, const QString& detailText = {});
    bool isBlocking() const { return m_blocking; }
    QWidget* content() const { return m_content; }
    QWidget* overlay() const { return m_overlay; }

private:
    QWidget* m_content;
    QWidget* m_overlay;
    QLabel* m_title;
    QLabel* m_detail;
    bool m_blocking = false;
};
