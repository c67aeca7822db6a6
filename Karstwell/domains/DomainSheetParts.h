#pragma once

#include <QString>
#include <optional>

class ErrorView;
class QDialog;
class QLabel;
class QPushButton;
class QVBoxLayout;

// The pieces the add sheets share: the bold title, and below the fields the note on securing,
// the error row and the cancel and create buttons.
namespace DomainSheetParts {

void addTitle(QVBoxLayout* layout, const QString& key);

struct Footer
{
    ErrorView* errorRow = nullptr; // the banner, shown only with a message
    QLabel* error = nullptr;       // its message
    QPushButton* cancel = nullptr;
    QPushButton* create = nullptr;
};
// The create button shows the catalogue image `imageName` before its title.
Footer addFooter(QVBoxLayout* layout, const QString& createKey, const QString& imageName);

// Shows the message (or hides the row) and lets the create button work only without one.
void showError(const Footer& footer, const std::optional<QString>& error);

} // namespace DomainSheetParts
