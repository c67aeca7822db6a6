#pragma once

#include <QString>
#include <optional>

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
    QLabel* error = nullptr;
    QPushButton* cancel = nullptr;
    QPushButton* create = nullptr;
};
Footer addFooter(QVBoxLayout* layout, const QString& createKey);

// Shows the message (or hides the row) and lets the create button work only without one.
void showError(const Footer& footer, const std::optional<QString>& error);

} // namespace DomainSheetParts
