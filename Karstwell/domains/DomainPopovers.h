#pragma once

#include <QDateTime>
#include <QFrame>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class Container;
class ValetSite;

// A notice row: an icon, a message and its colour (a named colour).
struct Disclaimer
{
    QString iconName;
    QString message;
    QString colorName;
};

// What the lock button's popover says about a domain's certificate. Without an expiry date the
// domain counts as not secured; there is no warning period.
struct SecurePopoverContent
{
    enum class State { notSecured, expired, valid };
    State state = State::notSecured;
    QString title;
    QString traffic; // empty when not secured
    Disclaimer notice;
    bool offersRenewal = false;

    static SecurePopoverContent make(const QString& name, const QString& tld,
                                     const std::optional<QDateTime>& expires, const QDateTime& now);
};

// What the PHP version popover of a site says and offers.
struct VersionPopoverContent
{
    QString title;
    QString description;
    // major.minor of each offered version, in order; empty for an isolated site.
    QStringList versions;
    bool offersIsolation = false;
    // The suggestions' notice when versions are offered, else the compatibility notice.
    Disclaimer notice;

    static VersionPopoverContent make(Container* container, const ValetSite& site);
};

// A small window that closes when the user clicks elsewhere, showing one of the two contents.
class DomainPopover : public QFrame
{
    Q_OBJECT
public:
    static DomainPopover* secure(const SecurePopoverContent& content, std::function<void()> renew,
                                 QWidget* parent);
    // `switchTo` and `isolate` receive a version's major.minor.
    static DomainPopover* version(const VersionPopoverContent& content, std::function<void(QString)> switchTo,
                                  std::function<void(QString)> isolate, QWidget* parent);

    // Opens at the point (the pointer) where it fits, else moved to lie wholly on the screen
    // that holds the point: left of and above the point near the right and bottom edges.
    void showAt(const QPoint& point);
    // Where a popover of `size` opened at `point` goes on a screen whose free area is `screen`.
    static QPoint placement(const QPoint& point, const QSize& size, const QRect& screen);
    // The colour a notice is drawn in: a catalogue colour, or "secondary" (the palette's).
    static QColor noticeColor(const QString& name, const QPalette& palette);

private:
    explicit DomainPopover(QWidget* parent);
    void addNotice(const Disclaimer& notice);
};
