/*
 * Builds an alert from chained calls and runs it as a modal window or as a sheet, with a response
 * code as the answer. The setters write to a shared State, whose apply copies texts and actions to
 * the widgets once build has made them, so the calls work before and after the window exists. A
 * button runs its action, and an action ends the alert by calling close on the view, which records
 * the code and ends the dialog through endModal. A presenter, when one is set, chooses the button
 * instead of the user, and its choice takes the same path.
 */
#include "KwAlert/KwAlert.h"

#include "KwAlert/KwWindowPosition.h"

#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMutex>
#include <QPushButton>
#include <QScreen>
#include <QSpacerItem>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {

// Guards the presenter, the observer and the two activation hooks. The flag
// `stopsWithoutPresenter` is atomic and needs no lock.
QMutex hooksLock;
KwAlertPresenter& presenterSlot()
{
    static KwAlertPresenter presenter;
    return presenter;
}
std::function<void(KwAlertVC&)>& observerSlot()
{
    static std::function<void(KwAlertVC&)> observer;
    return observer;
}
std::function<bool()>& isAccessorySlot()
{
    static std::function<bool()> hook;
    return hook;
}
std::function<void(bool)>& setAccessorySlot()
{
    static std::function<void(bool)> hook;
    return hook;
}

// The copy is called after the lock is gone. Called under it, a hook that sets another hook or
// shows an alert would wait for itself, since the mutex is not recursive.
template <typename T> T copyOf(T& slot)
{
    QMutexLocker locker(&hooksLock);
    return slot;
}

std::atomic<bool> stopsWithoutPresenter{false};

constexpr int descriptionGap = 12;

// While an alert runs, a menu-bar-only program is a regular one; afterwards it is put back.
class RegularWhileShown
{
public:
    // Does nothing unless both hooks are set. The first answer is remembered, so a program that
    // was regular before the alert isn't turned into an accessory after it.
    RegularWhileShown()
    {
        auto isAccessory = copyOf(isAccessorySlot());
        m_set = copyOf(setAccessorySlot());
        m_wasAccessory = isAccessory && m_set && isAccessory();
        if (m_wasAccessory)
            m_set(false);
    }
    ~RegularWhileShown()
    {
        if (m_wasAccessory)
            m_set(true);
    }

private:
    std::function<void(bool)> m_set;
    bool m_wasAccessory = false;
};

} // namespace

// Makes the widgets and connects the clicks. Texts and actions come later from State::apply, and
// viewWillAppear decides which buttons show.
KwAlertVC::KwAlertVC(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("KwAlertVC"));
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(20, 20, 20, 16);
    outer->setSpacing(16);

    imageView = new QLabel(this);
    imageView->setObjectName(QStringLiteral("imageView"));
    imageView->setFixedSize(64, 64);
    imageView->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    outer->addWidget(imageView, 0, Qt::AlignTop);

    auto* column = new QVBoxLayout();
    column->setSpacing(6);
    labelTitle = new QLabel(this);
    labelTitle->setObjectName(QStringLiteral("labelTitle"));
    // Both sizes follow the label's own font: from 10 points the title gets 11.5 and the
    // description 9.2.
    QFont titleFont = labelTitle->font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.15);
    labelTitle->setFont(titleFont);
    labelSubtitle = new QLabel(this);
    labelSubtitle->setObjectName(QStringLiteral("labelSubtitle"));
    labelDescription = new QLabel(this);
    labelDescription->setObjectName(QStringLiteral("labelDescription"));
    QFont small = labelDescription->font();
    small.setPointSizeF(small.pointSizeF() * 0.92);
    labelDescription->setFont(small);
    for (QLabel* label : {labelTitle, labelSubtitle, labelDescription}) {
        label->setWordWrap(true);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        label->setMinimumWidth(360);
        column->addWidget(label);
    }
    // Kept as a member because apply closes this gap when there is no description.
    primaryButtonTopMargin = new QSpacerItem(0, descriptionGap, QSizePolicy::Minimum, QSizePolicy::Fixed);
    column->addItem(primaryButtonTopMargin);

    auto* buttons = new QHBoxLayout();
    buttonTertiary = new QPushButton(this);
    buttonTertiary->setObjectName(QStringLiteral("buttonTertiary"));
    buttons->addWidget(buttonTertiary);
    buttons->addStretch(1);
    buttonSecondary = new QPushButton(this);
    buttonSecondary->setObjectName(QStringLiteral("buttonSecondary"));
    buttons->addWidget(buttonSecondary);
    buttonPrimary = new QPushButton(this);
    buttonPrimary->setObjectName(QStringLiteral("buttonPrimary"));
    buttonPrimary->setDefault(true);
    buttons->addWidget(buttonPrimary);
    column->addLayout(buttons);
    outer->addLayout(column, 1);

    // The clicks go to the methods and not straight to the actions, so apply can replace an action
    // without a new connection, and a presenter's answer can call the same methods.
    connect(buttonPrimary, &QPushButton::clicked, this, [this] { primaryButtonAction(); });
    connect(buttonSecondary, &QPushButton::clicked, this, [this] { secondaryButtonAction(); });
    connect(buttonTertiary, &QPushButton::clicked, this, [this] { tertiaryButtonAction(); });
}

// The first code recorded is the one the alert answers with; a later close doesn't replace it. It
// is stored before endModal runs, because the sheet's finished handler reads it from there.
void KwAlertVC::close(int responseCode)
{
    // A view without a window around it is its own window and isn't hidden.
    if (QWidget* w = window(); w && w != this)
        w->hide();
    if (!response)
        response = responseCode;
    // Empty while a presenter answers, when no dialog is running; close then only records the
    // code.
    if (endModal)
        endModal(responseCode);
}

// Nothing is closed here: an alert whose primary action doesn't call close stays open.
void KwAlertVC::primaryButtonAction()
{
    if (actionPrimary)
        actionPrimary(*this);
}

void KwAlertVC::secondaryButtonAction()
{
    // The first test asks whether an action was set, the second whether the function in it can be
    // called.
    if (actionSecondary && *actionSecondary)
        (*actionSecondary)(*this);
    else
        close(KwAlert::secondButton);
}

// Unlike the second button, this one has no closing fallback, so without an action the alert stays
// open.
void KwAlertVC::tertiaryButtonAction()
{
    if (actionTertiary && *actionTertiary)
        (*actionTertiary)(*this);
}

// Must run before the window is sized, so that hidden buttons take no room. Qt doesn't call it;
// runModal and presentAsSheet do.
void KwAlertVC::viewWillAppear()
{
    const QIcon icon = QApplication::windowIcon().isNull()
                           ? style()->standardIcon(QStyle::SP_MessageBoxInformation)
                           : QApplication::windowIcon();
    imageView->setPixmap(icon.pixmap(64, 64));
    buttonPrimary->setVisible(true);
    buttonSecondary->setVisible(actionSecondary && *actionSecondary);
    buttonTertiary->setVisible(actionTertiary && *actionTertiary);
}

void KwAlertVC::viewDidAppear()
{
    if (window())
        buttonPrimary->setFocus(Qt::ActiveWindowFocusReason);
}

// Shared and not owned by KwAlert alone, so that an open sheet can outlive the alert object.
// `request` is what a presenter is shown; the actions and button texts beside it go to the
// widgets.
struct KwAlert::State
{
    KwAlertRequest request;
    Action primary = [](KwAlertVC&) {};
    std::optional<Action> secondary;
    std::optional<Action> tertiary;
    QString secondaryText;
    QString tertiaryText;
    // A sheet's window belongs to its parent window; any other is deleted with the alert.
    QPointer<QDialog> window;
    // Turns null when Qt deletes the view, which apply and the sheet's handler test for.
    QPointer<KwAlertVC> vc;

    ~State()
    {
        if (window && !window->parent())
            delete window.data();
    }

    // Does nothing before build, so setters may call it at any time; build calls it once to bring
    // in what was set earlier.
    void apply()
    {
        if (!vc)
            return;
        vc->labelTitle->setText(request.title);
        vc->labelSubtitle->setText(request.subtitle);
        vc->labelDescription->setText(request.description);
        const bool noDescription = request.description.isEmpty();
        vc->labelDescription->setHidden(noDescription);
        vc->primaryButtonTopMargin->changeSize(0, noDescription ? 0 : descriptionGap, QSizePolicy::Minimum,
                                               QSizePolicy::Fixed);
        vc->buttonPrimary->setText(request.primary);
        vc->actionPrimary = primary;
        vc->buttonSecondary->setText(secondaryText);
        vc->actionSecondary = secondary;
        // A third action without a text becomes a round help button marked "?". Its radius of 12
        // is half its side of 24, which makes the circle.
        const bool help = tertiary && tertiaryText.isEmpty();
        vc->buttonTertiary->setProperty("helpButton", help);
        vc->buttonTertiary->setText(help ? QStringLiteral("?") : tertiaryText);
        if (help) {
            vc->buttonTertiary->setFixedSize(24, 24);
            vc->buttonTertiary->setStyleSheet(QStringLiteral("QPushButton { border-radius: 12px; border: 1px solid palette(mid); font-weight: bold; }"));
        }
        vc->actionTertiary = tertiary;
        // A layout doesn't notice a spacer's new size until it is invalidated.
        if (vc->layout())
            vc->layout()->invalidate();
    }

    // A second call keeps the window there is, so pointers handed out earlier stay good. apply
    // comes last because it needs the view.
    void build()
    {
        if (window)
            return;
        window = new QDialog();
        window->setObjectName(QStringLiteral("KwAlertWindow"));
        window->setWindowFlag(Qt::WindowContextHelpButtonHint, false);
        auto* layout = new QVBoxLayout(window.data());
        layout->setContentsMargins(0, 0, 0, 0);
        vc = new KwAlertVC(window.data());
        layout->addWidget(vc);
        apply();
    }
};

KwAlert::KwAlert() : d(std::make_shared<State>()) {}
KwAlert::~KwAlert() = default;
// The state moves along, so an alert that was moved from has none and must not be used until
// another is assigned to it.
KwAlert::KwAlert(KwAlert&&) noexcept = default;
KwAlert& KwAlert::operator=(KwAlert&&) noexcept = default;

KwAlert& KwAlert::withInformation(const QString& title, const QString& subtitle, const QString& description)
{
    d->request.title = title;
    d->request.subtitle = subtitle;
    d->request.description = description;
    d->apply();
    return *this;
}

KwAlert& KwAlert::withPrimary(const QString& text, Action action)
{
    // An empty action becomes one that does nothing, so the primary button can be pressed but
    // leaves the alert open.
    d->primary = action ? std::move(action) : Action([](KwAlertVC&) {});
    d->request.primary = text;
    d->apply();
    return *this;
}

// A false condition leaves what an earlier call set. Without an action the button stays hidden and
// the request doesn't name it.
KwAlert& KwAlert::withSecondary(bool condition, const QString& text, Action action)
{
    if (!condition)
        return *this;
    d->secondaryText = text;
    d->secondary = action ? std::optional<Action>(std::move(action)) : std::nullopt;
    // Asks the stored action, since `action` itself has been moved from by now.
    d->request.secondary = d->secondary ? std::optional<QString>(text) : std::nullopt;
    d->apply();
    return *this;
}

// Works like withSecondary, except that an action with an empty text is still shown, as the help
// button.
KwAlert& KwAlert::withTertiary(bool condition, const QString& text, Action action)
{
    if (!condition)
        return *this;
    d->tertiaryText = text;
    d->tertiary = action ? std::optional<Action>(std::move(action)) : std::nullopt;
    d->request.tertiary = d->tertiary ? std::optional<QString>(text) : std::nullopt;
    d->apply();
    return *this;
}

// The code is captured by value, so the action can be kept and used after this call.
KwAlert::Action KwAlert::closeWith(int responseCode)
{
    return [responseCode](KwAlertVC& vc) { vc.close(responseCode); };
}

void KwAlert::setStopsWithoutPresenter(bool stops)
{
    stopsWithoutPresenter.store(stops);
}

void KwAlert::setPresenterForTesting(KwAlertPresenter presenter)
{
    QMutexLocker locker(&hooksLock);
    presenterSlot() = std::move(presenter);
}

void KwAlert::setWindowObserverForTesting(std::function<void(KwAlertVC&)> observer)
{
    QMutexLocker locker(&hooksLock);
    observerSlot() = std::move(observer);
}

void KwAlert::setActivationPolicyHooks(std::function<bool()> isAccessory, std::function<void(bool)> setAccessory)
{
    QMutexLocker locker(&hooksLock);
    isAccessorySlot() = std::move(isAccessory);
    setAccessorySlot() = std::move(setAccessory);
}

const KwAlertRequest& KwAlert::request() const
{
    return d->request;
}

// Makes the window on first use. The alert keeps owning it, so the caller must not delete it.
QDialog* KwAlert::windowController()
{
    d->build();
    return d->window.data();
}

KwAlertVC* KwAlert::viewController()
{
    d->build();
    return d->vc;
}

void KwAlert::show(KwAlertUrgency urgency)
{
    runModal(urgency);
}

// True only for the code firstButton; a primary action that closes with another code gives false.
bool KwAlert::didSelectPrimary(KwAlertUrgency urgency)
{
    return runModal(urgency) == firstButton;
}

namespace {

// Plays a presenter's answer through the button it names, as a click would; the code is the one
// the action closed with, or the presenter's when the alert stayed open.
int answerThroughPresenter(const KwAlertPresenter& presenter, const KwAlertRequest& request, KwAlertVC& vc)
{
    const int pressed = presenter(request);
    // An alert can be run more than once, and close keeps the first code, so an old response would
    // hide the new one.
    vc.response.reset();
    vc.endModal = {};
    // If the presenter names secondButton and no second action was set, no action runs and
    // secondButton itself is the answer.
    if (pressed == KwAlert::firstButton)
        vc.primaryButtonAction();
    else if (pressed == KwAlert::secondButton && vc.actionSecondary)
        vc.secondaryButtonAction();
    else if (pressed == KwAlert::thirdButton && vc.actionTertiary)
        vc.tertiaryButtonAction();
    return vc.response.value_or(pressed);
}

// Reached only without a presenter. An observer spares a run from the abort, as it can press the
// buttons of the real window, but not from the test for a display, which throws.
void refuseWithoutWindow(const KwAlertRequest& request, bool observed)
{
    if (stopsWithoutPresenter.load() && !observed) {
        std::fprintf(stderr, "An alert was shown in a test run without a presenter: %s\n", qPrintable(request.title));
        std::abort();
    }
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()) || !QGuiApplication::primaryScreen()) {
        std::fprintf(stderr, "There is no display to show the alert on: %s\n", qPrintable(request.title));
        throw KwAlertError("There is no display to show the alert on: " + request.title.toStdString());
    }
}

} // namespace

int KwAlert::runModal(KwAlertUrgency urgency)
{
    d->request.urgency = urgency;
    const KwAlertPresenter presenter = copyOf(presenterSlot());
    const auto observer = copyOf(observerSlot());
    if (!presenter)
        refuseWithoutWindow(d->request, bool(observer));

    // Covers every way out from here on, the presenter's early return and an exception included.
    RegularWhileShown policy;
    // Needed with a presenter too, because its answer is played through the view's buttons. It
    // comes after the display test, since a widget can't be made without a QApplication.
    d->build();
    KwAlertVC& vc = *d->vc;
    if (presenter)
        return answerThroughPresenter(presenter, d->request, vc);

    QDialog& window = *d->window;
    window.setWindowTitle(d->request.title);
    window.setWindowModality(Qt::ApplicationModal);
    vc.response.reset();
    vc.endModal = [&window](int code) { window.done(code); };
    // The order matters: the visible buttons decide the size, and the window is placed once its
    // size is settled.
    vc.viewWillAppear();
    window.adjustSize();
    centreRaised(&window, 70);
    // The alert is always the key window in front; the urgency says how hard it asks for the user.
    window.show();
    window.raise();
    window.activateWindow();
    switch (urgency) {
    case KwAlertUrgency::bringToFront:
        QApplication::setActiveWindow(&window);
        break;
    case KwAlertUrgency::urgentRequestAttention:
        // A duration of 0 asks until the window becomes active; the 3000 below stops after three
        // seconds.
        QApplication::alert(&window, 0);
        break;
    case KwAlertUrgency::normalRequestAttention:
        QApplication::alert(&window, 3000);
        break;
    case KwAlertUrgency::none:
        break;
    }
    // Waits for the loop that exec starts, so focus and observer come when the alert is up and can
    // be closed. With the window as context, the call is dropped if the window goes first.
    QTimer::singleShot(0, &window, [&vc, observer] {
        vc.viewDidAppear();
        if (observer)
            observer(vc);
    });
    const int code = window.exec();
    window.hide();
    // A close after this point must not end a dialog that no longer runs.
    vc.endModal = {};
    // Escape closes the dialog without a call to close, so no response is set and the answer is
    // exec's 0.
    return vc.response.value_or(code);
}

// Returns while the sheet is still open; the code arrives through `completion`. With a presenter
// `completion` is called before the return, and without a parent it isn't called at all.
void KwAlert::presentAsSheet(QWidget* parent, std::function<void(int)> completion)
{
    if (!parent)
        return;
    const KwAlertPresenter presenter = copyOf(presenterSlot());
    const auto observer = copyOf(observerSlot());
    if (!presenter)
        refuseWithoutWindow(d->request, bool(observer));
    d->build();
    KwAlertVC& vc = *d->vc;
    if (presenter) {
        const int code = answerThroughPresenter(presenter, d->request, vc);
        if (completion)
            completion(code);
        return;
    }
    // The sheet keeps the alert alive until it ends, whatever the caller does with its copy.
    std::shared_ptr<State> keep = d;
    QDialog* window = d->window.data();
    // From here the window has a parent, so ~State leaves it alone.
    window->setParent(parent->window(), Qt::Sheet | Qt::Dialog);
    // Window managers show a sheet as a window of its own: it says what it is about.
    window->setWindowTitle(d->request.title);
    window->setWindowModality(Qt::WindowModal);
    vc.response.reset();
    vc.endModal = [window](int code) { window->done(code); };
    // The connection holds the state, while the state holds the window only through a QPointer, so
    // the two don't keep each other alive.
    QObject::connect(window, &QDialog::finished, window, [keep, completion](int code) mutable {
        const int response = keep->vc ? keep->vc->response.value_or(code) : code;
        if (keep->vc)
            keep->vc->endModal = {};
        if (completion)
            completion(response);
        // Released once the event loop is back, outside the dialog's own signal.
        keep->window->deleteLater();
        QTimer::singleShot(0, [keep = std::move(keep)]() mutable { keep.reset(); });
    });
    vc.viewWillAppear();
    parent->window()->raise();
    parent->window()->activateWindow();
    window->adjustSize();
    // Unlike exec, open returns at once, so nothing after it may count on an answer.
    window->open();
    QTimer::singleShot(0, window, [&vc, observer] {
        vc.viewDidAppear();
        if (observer)
            observer(vc);
    });
}

void KwAlert::centreRaised(QWidget* window, int offset)
{
    positionNearTop(window, offset);
}
