#pragma once

#include <QDialog>

// Asks which kind of domain to add. Ends with 0 (cancel) or -1002 (continue), and says which.
class SelectDomainTypeSheet : public QDialog
{
    Q_OBJECT
public:
    enum Choice { none, link, proxy };
    explicit SelectDomainTypeSheet(QWidget* parent = nullptr);
    Choice choice = none;
};
