#pragma once

#include "core/RedactedStream.h"
#include "ui/WindowController.h"

#include <QObject>
#include <QPlainTextEdit>
#include <QString>
#include <memory>

class QLabel;

// What the progress panel shows: an information or caution icon, a title, a description and the
// console's text, which starts as a prompt and grows by the command's output as the redaction lets
// it be shown (core/RedactedStream.h): whole lines with their credentials replaced, an unfinished
// last line only while nothing in it can begin a credential.
class ProgressPanelModel : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    QString title() const { return m_title; }
    QString descriptionText() const { return m_descriptionText; }
    bool isInfo() const { return m_isInfo; }
    QString consoleText() const { return m_consoleText; }
    // Whether the panel shows its Close button (once the command has ended for the user to read).
    bool offersClose() const { return m_offersClose; }

    void setTitle(const QString& title);
    void setDescriptionText(const QString& text);
    void setIsInfo(bool isInfo);
    void setOffersClose(bool offers);
    // Adds the chunk, redacted; one that changes nothing shown (empty, or held) signals nothing.
    void appendToConsole(const QString& chunk);

Q_SIGNALS:
    void headerChanged();
    void consoleChanged();

private:
    QString m_title;
    QString m_descriptionText;
    bool m_isInfo = true;
    RedactedStream m_output;
    QString m_preview; // the unfinished line at the end of the console text
    bool m_offersClose = false;
    QString m_consoleText = QStringLiteral("$ ");
};

// White monospaced text on black that keeps its last line in view. Shown text that is the start of
// the new text is extended, so a growing console costs only what arrived.
class TerminalConsoleView : public QPlainTextEdit
{
    Q_OBJECT
public:
    explicit TerminalConsoleView(QWidget* parent = nullptr);
    void setText(const QString& text);

private:
    QString m_shown;
    int m_revision = -1;
};

// The panel's content: the header row over the console, 591 x 270 points.
class ProgressPanelView : public QWidget
{
    Q_OBJECT
public:
    explicit ProgressPanelView(ProgressPanelModel* model, QWidget* parent = nullptr);

private:
    void updateHeader();
    ProgressPanelModel* m_model;
    QLabel* m_icon;
    QLabel* m_title;
    QLabel* m_description;
    TerminalConsoleView* m_console;
    QWidget* m_closeRow;
};

// A small utility panel that follows a long command: it is not one of the program's open windows
// and leaves the activation policy alone. The caller keeps the controller while it writes to it.
class TerminalProgressWindowController : public WindowController
{
    Q_OBJECT
public:
    TerminalProgressWindowController();
    ~TerminalProgressWindowController() override;

    static std::unique_ptr<TerminalProgressWindowController> display(const QString& title, const QString& description);

    ProgressPanelModel* model() const { return m_model; }
    // From any thread: the chunk is appended (redacted) on the main thread, in the order the calls
    // reach it.
    void addToConsole(const QString& chunk);

    // Leaves the panel open for the user to read, with its Close button; the controller then
    // lives until the panel is closed. A closed panel goes at once.
    static void keepUntilClosed(std::unique_ptr<TerminalProgressWindowController> controller);

    void windowWillClose() override;

private:
    ProgressPanelModel* m_model;
    bool m_ownsItself = false;
};
