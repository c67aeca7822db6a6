#pragma once

#include <QString>
#include <functional>

class QWidget;

// A confirmation sheet on an existing window: the callback runs only when the user picks the
// first button. Shown through the alert window, so tests answer it through the alert's seam.
class Alert
{
public:
    enum class Style { warning = 0, informational = 1, critical = 2 };

    // An empty second title gives a one-button sheet. Main thread only: elsewhere the program stops.
    static void confirm(QWidget* window, const QString& messageText, const QString& informativeText,
                        const QString& buttonTitle, const QString& secondButtonTitle, Style style, bool destructive,
                        std::function<void()> onFirstButton);
};
