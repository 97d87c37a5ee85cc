// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's file list: adding, removing, clearing, dropping and reordering
// entries. GUI thread.
#include "core/base/apptitle.h"
#include "core/base/errorreport.h"
#include "core/base/pathutils.h"
#include "core/base/settingsstore.h"
#include "core/convert/contract/book.h"
#include "core/filelist/folderscan.h"
#include "core/filelist/samplefiles.h"
#include "ui/artwork.h"
#include "ui/form1.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTreeWidget>

// Collects the first-column text of every top-level row, in list order.
QStringList Form1::listEntries() const
{
    QStringList entries;
    for (int i = 0; i < ListView1->topLevelItemCount(); ++i)
        entries << ListView1->topLevelItem(i)->text(0);
    return entries;
}

void Form1::appendListEntry(const QString &text)
{
    // The list takes ownership of the new row, which goes after the last row.
    ListView1->addTopLevelItem(new QTreeWidgetItem(QStringList{text}));
}

void Form1::removeSelectedEntry()
{
    // Does nothing while the wait cursor shows or when the list is empty.
    if (isBusy() || ListView1->topLevelItemCount() == 0)
        return;
    const QList<QTreeWidgetItem *> selected = ListView1->selectedItems();
    if (selected.isEmpty())
        return;
    QTreeWidgetItem *item = selected.first();
    // Clears DraggedItem before the delete, so a later mouse move never reaches the freed row.
    if (item == DraggedItem)
        DraggedItem = nullptr;
    delete item;
}

void Form1::PushButton2_Click()
{
    // The trap runs each numbered step and reports a failure under that number, tagged with this
    // location.
    ErrorTrap trap(m_prompt, ErrorLocationTag(QStringLiteral("Form1"), QStringLiteral("PushButton2_Click")));
    trap.setLine(100);
    if (isBusy())
        return;
    // DraggedItem is reset together with the rows, because clear() deletes every item it could
    // point at.
    trap.step(102, [&] {
        DraggedItem = nullptr;
        ListView1->clear();
    });
}

void Form1::PushButton3_Click()
{
    ErrorTrap trap(m_prompt, ErrorLocationTag(QStringLiteral("Form1"), QStringLiteral("PushButton3_Click")));
    QStringList chosen;
    trap.step(100, [&] {
        chosen =
            m_prompt.chooseFiles(QStringLiteral("Add File(s) - Use Ctrl & Shift to select multiple files"),
                                 QStringLiteral("Mobi Documents (%1)").arg(ReadableBookPatterns()));
    });
    // Each chosen path is added in its own step.
    for (const QString &path : std::as_const(chosen))
        trap.step(102, [&] { appendListEntry(path); });
}

void Form1::PushButton4_Click()
{
    ErrorTrap trap(m_prompt, ErrorLocationTag(QStringLiteral("Form1"), QStringLiteral("PushButton4_Click")));
    const QString pattern = QStringLiteral("*.mobi");
    QString last;
    QString chosen;
    // These steps return the save result, so the trap can report a write that failed.
    trap.step(100, [&] { return SettingsStore::SaveSetting(SettingsStore::Key::kExtension, pattern); });
    trap.step(102, [&] { last = SettingsStore::GetSetting(SettingsStore::Key::kLastFolder); });
    trap.step(104, [&] { chosen = m_prompt.chooseFolder(QStringLiteral("Please select folder:"), last); });
    if (chosen.isEmpty())
        return;
    trap.step(106, [&] { return SettingsStore::SaveSetting(SettingsStore::Key::kLastFolder, chosen); });
    // During a run the busy sign belongs to the run: the scan must not end it.
    const bool wasBusy = isBusy();
    // The wait cursor also blocks removing rows and the pointer changes in eventFilter while the
    // scan pumps events.
    trap.step(108, [&] { setBusy(true); });
    trap.setLine(110);
    // ScanningNow tells closeEvent that a scan is pumping events, so a close then ends the program
    // at once.
    ScanningNow = true;
    // The stored extension stays the MOBI one; the scan takes every format read.
    AddFilesFromFolderTree(
        chosen, ReadableBookPatterns(), [&](const QString &path) { appendListEntry(path); }, trap, pump());
    ScanningNow = false;
    // Restores the earlier state, so a scan started during a run leaves the run's wait cursor
    // showing.
    trap.step(112, [&] { setBusy(wasBusy); });
}

void Form1::PushButton5_Click()
{
    ErrorTrap trap(m_prompt, ErrorLocationTag(QStringLiteral("Form1"), QStringLiteral("PushButton5_Click")));
    trap.step(100, [&] {
        // The current entries reach AddRecordedSamples through listEntries(), and new ones are
        // added through appendListEntry. The question about opening the Samples folder comes only
        // after the samples are added.
        AddRecordedSamples(
            m_appFolder, [&] { return listEntries(); }, [&](const QString &path) { appendListEntry(path); });
        if (m_prompt.askYesNo(ApplicationTitle(), kOpenSamplesQuestion))
            m_prompt.openOrShow(ApplicationTitle(),
                                QUrl::fromLocalFile(m_appFolder + QStringLiteral("/Samples/")));
    });
}

void Form1::ListView1_MouseDown()
{
    ListMouseDown = true;
}

void Form1::ListView1_ItemClick(QTreeWidgetItem *item)
{
    Q_UNUSED(item);
    QCursor dragCursor;
    // The drag pointer is applied only when drag.ico loads. Otherwise the viewport keeps its
    // current cursor.
    if (Artwork::loadCursorFile(m_appFolder + QStringLiteral("/drag.ico"), &dragCursor))
        ListView1->viewport()->setCursor(dragCursor);
    const QList<QTreeWidgetItem *> selected = ListView1->selectedItems();
    // Remembers the pressed row as the one being moved. ListView1_MouseMove moves it by swapping
    // texts, not items.
    DraggedItem = selected.isEmpty() ? nullptr : selected.first();
}

void Form1::ListView1_MouseUp()
{
    ListMouseDown = false;
    ListView1->viewport()->setCursor(Qt::ArrowCursor);
}

void Form1::ListView1_MouseMove(QPoint position)
{
    // Moving over the list resets the window's pointer unless a run or scan owns it.
    if (!isBusy())
        unsetCursor();
    if (!ListMouseDown)
        return;
    HoverItem = ListView1->itemAt(position);
    // Reordering swaps the two rows' texts and then treats the hover row as the dragged one.
    // Dragging a book three rows down therefore swaps three times, one place each. Rows with equal
    // text are never swapped.
    if (HoverItem && DraggedItem && HoverItem->text(0) != DraggedItem->text(0)) {
        const QString kept = DraggedItem->text(0);
        DraggedItem->setText(0, HoverItem->text(0));
        HoverItem->setText(0, kept);
        ListView1->setCurrentItem(HoverItem);
        DraggedItem = HoverItem;
        // Scroll when the pointer is within one row of the list's own top or bottom.
        const int hover = ListView1->indexOfTopLevelItem(HoverItem);
        const int rowHeight = ListView1->visualItemRect(HoverItem).height();
        // Scrolls one row further so a drag can continue past the visible edge. The checks hover
        // >= 1 and hover + 1 < count keep the neighbour index inside the list.
        if (position.y() < rowHeight && hover >= 1) {
            ListView1->scrollToItem(ListView1->topLevelItem(hover - 1));
        } else if (position.y() > ListView1->viewport()->height() - rowHeight &&
                   hover + 1 < ListView1->topLevelItemCount()) {
            ListView1->scrollToItem(ListView1->topLevelItem(hover + 1));
        }
    }
    // HoverItem is only meaningful within this call.
    HoverItem = nullptr;
}

bool Form1::listViewEvent(QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        ListView1_MouseDown();
        return false; // the list still selects the entry under the pointer
    case QEvent::MouseButtonRelease:
        ListView1_MouseUp();
        return false;
    case QEvent::MouseMove:
        ListView1_MouseMove(static_cast<QMouseEvent *>(event)->position().toPoint());
        return true; // the list's own drag-selection would fight the reordering
    case QEvent::MouseButtonDblClick:
        removeSelectedEntry();
        return true;
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto *drag = static_cast<QDropEvent *>(event);
        bool hasLocalFile = false;
        for (const QUrl &url : drag->mimeData()->urls())
            hasLocalFile = hasLocalFile || url.isLocalFile();
        if (hasLocalFile)
            drag->acceptProposedAction();
        else
            drag->ignore();
        return true;
    }
    case QEvent::Drop: {
        auto *drop = static_cast<QDropEvent *>(event);
        QStringList paths;
        for (const QUrl &url : drop->mimeData()->urls()) {
            if (url.isLocalFile())
                paths << url.toLocalFile();
        }
        // Each dropped path is either scanned as a folder or added as it is.
        ListView1_OLEDragDrop(paths);
        drop->acceptProposedAction();
        return true;
    }
    default:
        return false;
    }
}

// Worked example: for {"-v", "a.mobi", "--", "-b.mobi"}, "-v" is dropped unless a file by that
// name exists, while "a.mobi" and "-b.mobi" become absolute paths. Only the first "--" is dropped,
// and any later "--" counts as a book.
QStringList Form1::BooksFromArguments(const QStringList &arguments)
{
    QStringList books;
    bool optionsEnd = false;
    for (const QString &argument : arguments) {
        // A book whose name begins with "-" is a book, not an option, when it is there.
        if (!optionsEnd && argument == QLatin1String("--"))
            optionsEnd = true;
        else if (optionsEnd || !argument.startsWith(QLatin1Char('-')) || QFileInfo(argument).isFile())
            books << QFileInfo(argument).absoluteFilePath();
    }
    return books;
}

// Folders are scanned for the readable book patterns and existing files are listed directly. Every
// other path is returned for the caller to report.
QStringList Form1::ListBooksFromArguments(const QStringList &paths)
{
    ErrorTrap trap(m_prompt,
                   ErrorLocationTag(QStringLiteral("Form1"), QStringLiteral("ListBooksFromArguments")));
    QStringList missing;
    for (const QString &path : paths) {
        if (FolderExists(path)) {
            // While this flag is set, closeEvent exits at once instead of waiting for the scan to
            // return.
            ScanningNow = true;
            AddFilesFromFolderTree(
                path, ReadableBookPatterns(), [&](const QString &p) { appendListEntry(p); }, trap, pump());
            ScanningNow = false;
        } else if (QFileInfo::exists(path)) {
            appendListEntry(path);
        } else {
            missing << path;
        }
    }
    return missing;
}

void Form1::ListView1_OLEDragDrop(const QStringList &paths)
{
    ErrorTrap trap(m_prompt,
                   ErrorLocationTag(QStringLiteral("Form1"), QStringLiteral("ListView1_OLEDragDrop")));
    for (const QString &path : paths) {
        if (FolderExists(path)) {
            ScanningNow = true;
            // Dropped folders are scanned with the pattern "*.*", not ReadableBookPatterns() as
            // the folder button and the command line use. Dropped files are added without any
            // check.
            AddFilesFromFolderTree(
                path, QStringLiteral("*.*"), [&](const QString &p) { appendListEntry(p); }, trap, pump());
            ScanningNow = false;
        } else
            appendListEntry(path);
    }
}
