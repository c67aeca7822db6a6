#include "KwAlert/KwAlert.h"

#include "KwAlert/KwWindowPosition.h"

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMutex>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <cstdio>
#include <cstdlib>

namespace {

QMutex presenterLock;
KwAlertPresenter& presenterSlot()
{
    static KwAlertPresenter presenter;
    return presenter;
}

KwAlertPresenter currentPresenter()
{
    QMutexLocker locker(&presenterLock);
    return presenterSlot();
}

bool isTestRun()
{
    return qEnvironmentVariableIsSet("KARSTWELL_TEST_RUN") || qEnvironmentVariableIsSet("XCTestConfigurationFilePath");
}

// The controller a presenter's answer is played through: it only remembers the code.
class RecordingVC : public KwAlertVC
{
public:
    void close(int responseCode) override
    {
        if (!code)
            code = responseCode;
    }
    std::optional<int> code;
};

class DialogVC : public KwAlertVC
{
public:
    explicit DialogVC(QDialog* dialog) : dialog(dialog) {}
    void close(int responseCode) override { dialog->done(responseCode); }
    QDialog* dialog;
};

} // namespace

struct KwAlert::State
{
    KwAlertRequest request;
    Button primary;
    std::optional<Button> secondary;
    std::optional<Button> tertiary;
};

KwAlert::KwAlert() : d(std::make_unique<State>()) {}
KwAlert::~KwAlert() = default;
KwAlert::KwAlert(KwAlert&&) noexcept = default;
KwAlert& KwAlert::operator=(KwAlert&&) noexcept = default;

KwAlert& KwAlert::withInformation(const QString& title, const QString& subtitle, const QString& description)
{
    d->request.title = title;
    d->request.subtitle = subtitle;
    d->request.description = description;
    return *this;
}

KwAlert& KwAlert::withPrimary(const QString& text, Action action)
{
    d->primary = Button{text, std::move(action)};
    d->request.primary = text;
    return *this;
}

KwAlert& KwAlert::withSecondary(bool condition, const QString& text, Action action)
{
    if (!condition)
        return *this;
    d->secondary = Button{text, std::move(action)};
    d->request.secondary = d->secondary->action ? std::optional<QString>(text) : std::nullopt;
    return *this;
}

KwAlert& KwAlert::withTertiary(bool condition, const QString& text, Action action)
{
    if (!condition)
        return *this;
    d->tertiary = Button{text, std::move(action)};
    d->request.tertiary = d->tertiary->action ? std::optional<QString>(text) : std::nullopt;
    return *this;
}

KwAlert::Action KwAlert::closeWith(int responseCode)
{
    return [responseCode](KwAlertVC& vc) { vc.close(responseCode); };
}

void KwAlert::setPresenterForTesting(KwAlertPresenter presenter)
{
    QMutexLocker locker(&presenterLock);
    presenterSlot() = std::move(presenter);
}

const KwAlertRequest& KwAlert::request() const
{
    return d->request;
}

void KwAlert::show(KwAlertUrgency urgency)
{
    runModal(urgency);
}

bool KwAlert::didSelectPrimary(KwAlertUrgency urgency)
{
    return runModal(urgency) == firstButton;
}

int KwAlert::runModal(KwAlertUrgency urgency)
{
    d->request.urgency = urgency;

    if (KwAlertPresenter presenter = currentPresenter()) {
        const int pressed = presenter(d->request);
        // Play the answer through the button it names, as a click would.
        const Button* button = nullptr;
        if (pressed == firstButton)
            button = &d->primary;
        else if (pressed == secondButton && d->secondary && d->secondary->action)
            button = &*d->secondary;
        else if (pressed == thirdButton && d->tertiary && d->tertiary->action)
            button = &*d->tertiary;
        if (!button || !button->action)
            return pressed;
        RecordingVC vc;
        button->action(vc);
        return vc.code.value_or(pressed);
    }

    if (isTestRun()) {
        std::fprintf(stderr, "An alert was shown in a test run without a presenter: %s\n",
                     qPrintable(d->request.title));
        std::abort();
    }

    QDialog dialog;
    dialog.setWindowTitle(d->request.title);
    dialog.setModal(true);
    DialogVC vc(&dialog);

    auto* layout = new QVBoxLayout(&dialog);
    auto* title = new QLabel(d->request.title, &dialog);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    title->setWordWrap(true);
    layout->addWidget(title);
    auto* subtitle = new QLabel(d->request.subtitle, &dialog);
    subtitle->setWordWrap(true);
    layout->addWidget(subtitle);
    if (!d->request.description.isEmpty()) {
        auto* description = new QLabel(d->request.description, &dialog);
        description->setWordWrap(true);
        layout->addSpacing(8);
        layout->addWidget(description);
    }

    auto* buttons = new QHBoxLayout();
    if (d->tertiary && d->tertiary->action) {
        QAbstractButton* tertiary = nullptr;
        if (d->tertiary->text.isEmpty()) {
            auto* help = new QToolButton(&dialog);
            help->setText(QStringLiteral("?"));
            tertiary = help;
        } else {
            tertiary = new QPushButton(d->tertiary->text, &dialog);
        }
        QObject::connect(tertiary, &QAbstractButton::clicked, &dialog,
                         [this, &vc] { d->tertiary->action(vc); });
        buttons->addWidget(tertiary);
    }
    buttons->addStretch(1);
    if (d->secondary && d->secondary->action) {
        auto* secondary = new QPushButton(d->secondary->text, &dialog);
        QObject::connect(secondary, &QPushButton::clicked, &dialog,
                         [this, &vc] { d->secondary->action(vc); });
        buttons->addWidget(secondary);
    }
    auto* primary = new QPushButton(d->primary.text, &dialog);
    primary->setDefault(true);
    QObject::connect(primary, &QPushButton::clicked, &dialog, [this, &vc] {
        if (d->primary.action)
            d->primary.action(vc);
        else
            vc.close(firstButton);
    });
    buttons->addWidget(primary);
    layout->addLayout(buttons);

    dialog.adjustSize();
    positionNearTop(&dialog, 70);
    dialog.show();
    switch (urgency) {
    case KwAlertUrgency::bringToFront:
        dialog.raise();
        dialog.activateWindow();
        break;
    case KwAlertUrgency::urgentRequestAttention:
        QApplication::alert(&dialog, 0);
        break;
    case KwAlertUrgency::normalRequestAttention:
        QApplication::alert(&dialog, 3000);
        break;
    case KwAlertUrgency::none:
        break;
    }
    return dialog.exec();
}
