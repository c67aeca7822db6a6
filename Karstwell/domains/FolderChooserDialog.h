#pragma once

#include <QDialog>
#include <QStandardItemModel>
#include <memory>
#include <optional>

class FileSystemProtocol;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeView;

// The folders of a machine's file system as a tree, read through the file-system interface as
// the view opens them, so that a machine that lives in memory (the demo) is browsed as a disk is.
// Hidden folders are left out, as a file dialog leaves them out.
class FolderTreeModel : public QStandardItemModel
{
    Q_OBJECT
public:
    static constexpr int pathRole = Qt::UserRole + 1;

    FolderTreeModel(std::shared_ptr<FileSystemProtocol> filesystem, QObject* parent = nullptr);

    // The item of a folder, its parents read on the way; none when it is not a folder here.
    QModelIndex indexOf(const QString& path);
    QString pathOf(const QModelIndex& index) const;

    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

private:
    static constexpr int readRole = Qt::UserRole + 2;
    QStandardItem* itemFor(const QModelIndex& index) const;
    void read(QStandardItem* item);

    std::shared_ptr<FileSystemProtocol> m_filesystem;
};

// Chooses a folder of the machine the program runs against when that machine is not this
// computer's disk: a tree of its folders, opened at the home folder, and a field for a path
// ("~" is the machine's home). Choose takes the selected or typed folder; a path that is not a
// folder there is said so under the field and the dialog stays.
class FolderChooserDialog : public QDialog
{
    Q_OBJECT
public:
    FolderChooserDialog(std::shared_ptr<FileSystemProtocol> filesystem, QString homeDirectory,
                        QWidget* parent = nullptr);

    // The folder chosen, once accepted.
    std::optional<QString> chosen() const { return m_chosen; }

    QTreeView* tree() const { return m_tree; }
    QLineEdit* pathField() const { return m_path; }
    QPushButton* chooseButton() const { return m_choose; }
    QLabel* problem() const { return m_problem; }
    FolderTreeModel* model() const { return m_model; }

    // Selects a folder in the tree (its parents opened) and shows it in the field; false when it
    // is not a folder here.
    bool select(const QString& path);
    // The field's text as a full path of the machine.
    QString typedPath() const;

private:
    void choose();

    std::shared_ptr<FileSystemProtocol> m_filesystem;
    QString m_home;
    FolderTreeModel* m_model = nullptr;
    QTreeView* m_tree = nullptr;
    QLineEdit* m_path = nullptr;
    QLabel* m_problem = nullptr;
    QPushButton* m_choose = nullptr;
    std::optional<QString> m_chosen;
};
