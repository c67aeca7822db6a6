#pragma once

#include <QString>
#include <functional>
#include <memory>

// The terminal progress window as the Composer update drives it: a title and description over a
// console that only grows. The interface kit shows the real window; until one is installed the
// update keeps the texts in a window of its own that shows nothing. Main thread.
class ComposerProgressWindow
{
public:
    virtual ~ComposerProgressWindow() = default;
    virtual void addToConsole(const QString& text) = 0;
    // An informational look while running; off for the failure texts.
    virtual void setInfo(bool isInfo) = 0;
    virtual void setTitle(const QString& title) = 0;
    virtual void setDescriptionText(const QString& description) = 0;
    virtual void close() = 0;
    // The run failed: the window stays open, with a way to close it, after it is let go.
    virtual void keepOpenUntilClosed() = 0;
};

// Keeps what a progress window would show; what tests and a window-less run use.
class RecordedProgressWindow : public ComposerProgressWindow
{
public:
    RecordedProgressWindow(QString title, QString description)
        : title(std::move(title)), descriptionText(std::move(description))
    {
    }
    void addToConsole(const QString& text) override { console += text; }
    void setInfo(bool value) override { isInfo = value; }
    void setTitle(const QString& value) override { title = value; }
    void setDescriptionText(const QString& value) override { descriptionText = value; }
    void close() override { closed = true; }
    void keepOpenUntilClosed() override { keptOpen = true; }

    QString title;
    QString descriptionText;
    QString console;
    bool isInfo = false;
    bool closed = false;
    bool keptOpen = false;
};

// Opens a progress window with its title and description and hands it over.
using ComposerProgressWindowFactory =
    std::function<std::shared_ptr<ComposerProgressWindow>(const QString& title, const QString& description)>;
