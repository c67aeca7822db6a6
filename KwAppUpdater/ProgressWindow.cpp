/*
 * Lays out a small progress view once and then only updates it from a progress state that it
 * watches but does not own. The constructor builds the widgets, connects the state's change signal
 * to refresh() and calls refresh() for the first values. refresh() keeps no history: it reads the
 * state again and decides between a busy bar and a measured one with counters.
 */
#include "KwAppUpdater/ProgressWindow.h"

#include "KwAppUpdater/ProgressWindowState.h"

#include <QApplication>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QStyle>
#include <QVBoxLayout>
#include <cmath>

namespace KwAppUpdater {

ProgressWindow::ProgressWindow(ProgressWindowState* progress, Texts texts,
                               std::optional<int> byteProgressStepIndex, int contentTopOffset, QIcon image,
                               QWidget* parent)
    : QWidget(parent), m_progress(progress), m_texts(std::move(texts)), m_byteStep(byteProgressStepIndex)
{
    setFixedWidth(480);
    auto* row = new QHBoxLayout(this);
    // The window has a title bar here, so the offset only trims the top margin.
    row->setContentsMargins(24, std::max(8, 24 - contentTopOffset / 2), 24, 24);
    row->setSpacing(16);

    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("ProgressWindowIcon"));
    icon->setPixmap(image.pixmap(46, 46));
    icon->setFixedSize(46, 46);
    row->addWidget(icon, 0, Qt::AlignTop);

    auto* column = new QVBoxLayout;
    column->setSpacing(14);
    row->addLayout(column, 1);

    auto* title = new QLabel(m_texts.title, this);
    title->setObjectName(QStringLiteral("ProgressWindowTitle"));
    QFont headline = title->font();
    headline.setBold(true);
    title->setFont(headline);
    m_step = new QLabel(this);
    m_step->setObjectName(QStringLiteral("ProgressWindowStep"));
    m_step->setEnabled(false);
    auto* textBlock = new QVBoxLayout;
    textBlock->setSpacing(4);
    textBlock->addWidget(title);
    textBlock->addWidget(m_step);
    column->addLayout(textBlock);

    auto* area = new QVBoxLayout;
    area->setSpacing(8);
    m_bar = new QProgressBar(this);
    m_bar->setObjectName(QStringLiteral("ProgressWindowBar"));
    m_bar->setTextVisible(false);
    m_waiting = new QLabel(m_texts.waitingForSizeText, this);
    m_waiting->setObjectName(QStringLiteral("ProgressWindowWaiting"));
    m_waiting->setEnabled(false);
    m_bytes = new QLabel(this);
    m_bytes->setObjectName(QStringLiteral("ProgressWindowBytes"));
    m_bytes->setEnabled(false);
    m_percent = new QLabel(this);
    m_percent->setObjectName(QStringLiteral("ProgressWindowPercent"));
    m_percent->setEnabled(false);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setBold(true);
    m_percent->setFont(mono);
    auto* counters = new QHBoxLayout;
    counters->addWidget(m_bytes);
    counters->addStretch(1);
    counters->addWidget(m_percent);
    area->addWidget(m_bar);
    area->addWidget(m_waiting);
    area->addLayout(counters);
    area->addStretch(1);
    column->addLayout(area);

    // The widgets refresh() writes to must all exist by here, since it uses them without null
    // checks. The direct call is needed because the signal reports only later changes.
    connect(m_progress, &ProgressWindowState::changed, this, &ProgressWindow::refresh);
    refresh();
}

QString ProgressWindow::fileSizeText(qint64 bytes)
{
    // The SI format counts in thousands, so 12345678 bytes give "12.3 MB"; the C locale keeps the
    // decimal point whatever the user's language.
    return QLocale::c().formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
}

void ProgressWindow::refresh()
{
    m_step->setText(m_progress->currentStepTitle());
    // Without a byte step index no step is measured, so the bar stays busy and the waiting text
    // and counters stay hidden.
    const bool measured = m_byteStep && *m_byteStep == m_progress->currentStepIndex();
    const bool sizeKnown = m_progress->totalBytes() >= 1;
    if (!measured || !sizeKnown) {
        m_bar->setRange(0, 0); // indeterminate
    } else {
        // A thousand steps move the bar more finely than whole percents: 12345678 of 50000000
        // bytes set it to 247, while the percent label rounds to 25%.
        m_bar->setRange(0, 1000);
        m_bar->setValue(int(std::lround(m_progress->progressFraction() * 1000)));
    }
    m_waiting->setVisible(measured && !sizeKnown);
    m_bytes->setVisible(measured && sizeKnown);
    m_percent->setVisible(measured && sizeKnown);
    if (measured && sizeKnown) {
        QString counter = m_texts.byteCountFormat;
        // Two placeholders filled in order.
        const qsizetype first = counter.indexOf(QStringLiteral("%@"));
        if (first >= 0)
            counter.replace(first, 2, fileSizeText(m_progress->bytesWritten()));
        // The search resumes where the first size was put in; that text holds no "%@", so the next
        // match is the second placeholder. With one placeholder only the received size appears,
        // and with none the format is shown unchanged.
        const qsizetype second = counter.indexOf(QStringLiteral("%@"), first >= 0 ? first : 0);
        if (second >= 0 && first >= 0)
            counter.replace(second, 2, fileSizeText(m_progress->totalBytes()));
        m_bytes->setText(counter);
        m_percent->setText(QString::number(std::lround(m_progress->progressFraction() * 100)) + u'%');
    }
}

} // namespace KwAppUpdater
