/*
 * Lets the user pick a folder through a file-system interface, with a lazily read tree and a path
 * field side by side. A tree item carries its full path and a mark that says whether its folder
 * has been read; opening an item or looking up a path reads what is still unread. Moving in the
 * tree fills the field, and the field alone decides the result: Choose expands its text, checks it
 * against the file system and only then accepts.
 */
#include "domains/FolderChooserDialog.h"

#include "core/files/FileSystemProtocol.h"
#include "core/settings/Localization.h"

#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>

namespace {

QString joined(const QString& folder, const QString& name)
{
    // The root already ends in a slash: "/" and "srv" give "/srv", while "/srv" and "www" give
    // "/srv/www".
    return folder == QLatin1String("/") ? folder + name : folder + QLatin1Char('/') + name;
}

} // namespace

FolderTreeModel::FolderTreeModel(std::shared_ptr<FileSystemProtocol> filesystem, QObject* parent)
    : QStandardItemModel(parent), m_filesystem(std::move(filesystem))
{
    // The single top item has its path but no read mark, so nothing is asked of the file system
    // until it is opened or a path is looked up.
    auto* root = new QStandardItem(QStringLiteral("/"));
    root->setData(QStringLiteral("/"), pathRole);
    root->setEditable(false);
    appendRow(root);
}

QStandardItem* FolderTreeModel::itemFor(const QModelIndex& index) const
{
    return index.isValid() ? itemFromIndex(index) : nullptr;
}

QString FolderTreeModel::pathOf(const QModelIndex& index) const
{
    return index.data(pathRole).toString();
}

bool FolderTreeModel::hasChildren(const QModelIndex& parent) const
{
    const QStandardItem* item = itemFor(parent);
    // An invalid index is the model's invisible root, which has no path; the base class answers
    // for it from the "/" item.
    if (!item)
        return QStandardItemModel::hasChildren(parent);
    // Not read yet: it may hold folders; the view asks for them when it opens the item.
    return !item->data(readRole).toBool() || item->rowCount() > 0;
}

bool FolderTreeModel::canFetchMore(const QModelIndex& parent) const
{
    const QStandardItem* item = itemFor(parent);
    return item && !item->data(readRole).toBool();
}

void FolderTreeModel::fetchMore(const QModelIndex& parent)
{
    if (QStandardItem* item = itemFor(parent))
        read(item);
}

void FolderTreeModel::read(QStandardItem* item)
{
    if (item->data(readRole).toBool())
        return;
    // Marked before the reading and before rows are added, so that a view reacting to the new rows
    // cannot start a second read and double the children. A folder that could not be read stays
    // marked too and is not tried again by this model.
    item->setData(true, readRole);
    const QString folder = item->data(pathRole).toString();
    QStringList names;
    try {
        names = m_filesystem->getShallowContentsOfDirectory(folder);
    } catch (const FileSystemError&) {
        names.clear(); // unreadable: shown without folders
    }
    names.erase(std::remove_if(names.begin(), names.end(),
                               [&](const QString& name) {
                                   // The name is tested first, which spares a file-system query
                                   // for every hidden entry.
                                   return name.startsWith(QLatin1Char('.')) ||
                                          !m_filesystem->directoryExists(joined(folder, name));
                               }),
                names.end());
    std::sort(names.begin(), names.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    QList<QStandardItem*> children;
    for (const QString& name : names) {
        auto* child = new QStandardItem(name);
        // The path is set before the item joins the tree, so a view never sees a child without
        // one.
        child->setData(joined(folder, name), pathRole);
        child->setEditable(false);
        children << child;
    }
    for (QStandardItem* child : children)
        item->appendRow(child);
}

QModelIndex FolderTreeModel::indexOf(const QString& path)
{
    // Cleaned first, so "/srv/../opt/" is looked up as "/opt". A relative path is refused, as the
    // walk below starts at "/".
    const QString clean = QDir::cleanPath(path);
    if (!clean.startsWith(QLatin1Char('/')) || !m_filesystem->directoryExists(clean))
        return {};
    QStandardItem* item = this->item(0);
    const QStringList parts = clean.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // Goes down one name at a time and reads each folder before searching it. For "/srv/www" it
    // reads "/" and finds "srv", then reads "/srv" and finds "www", which itself stays unread. For
    // "/" there are no parts and the top item is returned. Names must match in case.
    for (const QString& part : parts) {
        read(item);
        QStandardItem* next = nullptr;
        for (int row = 0; row < item->rowCount() && !next; ++row)
            if (item->child(row)->text() == part)
                next = item->child(row);
        if (!next)
            return {}; // a hidden folder, which the tree leaves out
        item = next;
    }
    return item->index();
}

FolderChooserDialog::FolderChooserDialog(std::shared_ptr<FileSystemProtocol> filesystem, QString homeDirectory,
                                         QWidget* parent)
    : QDialog(parent), m_filesystem(std::move(filesystem)), m_home(std::move(homeDirectory))
{
    setObjectName(QStringLiteral("FolderChooser"));
    setWindowTitle(localized(QStringLiteral("domain_list.add.modal_description")));
    resize(560, 420);
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(QStringLiteral("<b>%1</b>").arg(
        localized(QStringLiteral("domain_list.add.modal_description")).toHtmlEscaped()));
    layout->addWidget(title);

    m_model = new FolderTreeModel(m_filesystem, this);
    m_tree = new QTreeView(this);
    m_tree->setObjectName(QStringLiteral("FolderChooserTree"));
    m_tree->setModel(m_model);
    m_tree->setHeaderHidden(true);
    m_tree->setUniformRowHeights(true);
    layout->addWidget(m_tree, 1);

    m_path = new QLineEdit(this);
    m_path->setObjectName(QStringLiteral("FolderChooserPath"));
    m_path->setPlaceholderText(localized(QStringLiteral("domain_list.choose_folder.path")));
    layout->addWidget(m_path);
    m_problem = new QLabel(this);
    m_problem->setObjectName(QStringLiteral("FolderChooserProblem"));
    m_problem->setWordWrap(true);
    // The row keeps its place while empty, so the dialog does not jump when a problem is shown.
    m_problem->setText(QStringLiteral(" "));
    layout->addWidget(m_problem);

    auto* buttons = new QHBoxLayout;
    auto* cancel = new QPushButton(localized(QStringLiteral("generic.cancel")), this);
    cancel->setObjectName(QStringLiteral("FolderChooserCancel"));
    m_choose = new QPushButton(localized(QStringLiteral("domain_list.choose_folder.choose")), this);
    m_choose->setObjectName(QStringLiteral("FolderChooserChoose"));
    m_choose->setDefault(true);
    buttons->addStretch();
    buttons->addWidget(cancel);
    buttons->addWidget(m_choose);
    layout->addLayout(buttons);

    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_choose, &QPushButton::clicked, this, &FolderChooserDialog::choose);
    // Connected after setModel(), because that call gives the tree the selection model used here.
    connect(m_tree->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& current) {
        if (!current.isValid())
            return;
        QString path = m_model->pathOf(current);
        // The slash in the test keeps neighbours apart: with the home "/home/u", "/home/u/code"
        // becomes "~/code" but "/home/user2" stays as it is. typedPath() turns the "~" back.
        if (path == m_home || path.startsWith(m_home + QLatin1Char('/')))
            path = QLatin1Char('~') + path.mid(m_home.size());
        m_path->setText(path);
        m_problem->setText(QStringLiteral(" "));
    });
    connect(m_tree, &QTreeView::activated, this, [this](const QModelIndex& index) { m_tree->expand(index); });
    // textEdited comes from the user's typing and not from setText(), so filling the field from
    // the tree does not pass through here.
    connect(m_path, &QLineEdit::textEdited, this, [this] { m_problem->setText(QStringLiteral(" ")); });
    // Comes last, since the connection above is what writes the home folder into the field. If the
    // home is not found in the tree, nothing is selected.
    select(m_home);
}

QString FolderChooserDialog::typedPath() const
{
    QString text = m_path->text().trimmed();
    // Only a "~" alone or before a slash means the home: "~/code" becomes the home plus "/code",
    // while "~code" is left alone and later refused as not absolute.
    if (text == QLatin1String("~") || text.startsWith(QLatin1String("~/")))
        text = m_home + text.mid(1);
    return text.isEmpty() ? text : QDir::cleanPath(text);
}

bool FolderChooserDialog::select(const QString& path)
{
    // The lookup reads the parents on the way, so their items exist before the tree is told to
    // expand them.
    const QModelIndex index = m_model->indexOf(path);
    if (!index.isValid())
        return false;
    for (QModelIndex parent = index.parent(); parent.isValid(); parent = parent.parent())
        m_tree->expand(parent);
    // Open, as a file dialog shows what the folder holds.
    m_tree->expand(index);
    // Changes the current item, whose signal puts the path into the field.
    m_tree->setCurrentIndex(index);
    m_tree->scrollTo(index);
    return true;
}

void FolderChooserDialog::choose()
{
    const QString path = typedPath();
    // Checked against the file system and not the tree, so a hidden folder can be typed though the
    // tree leaves it out.
    if (path.isEmpty() || !path.startsWith(QLatin1Char('/')) || !m_filesystem->directoryExists(path)) {
        m_problem->setText(localized(QStringLiteral("domain_list.choose_folder.not_found")).arg(m_path->text().trimmed()));
        return;
    }
    // Set only on this path, so chosen() stays empty after a cancel.
    m_chosen = path;
    accept();
}
