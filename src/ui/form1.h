// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/base/pump.h"
#include "core/jobsettings/jobsettings.h"
#include "ui/convert/captionbar.h"
#include "ui/prompt.h"

#include <QCursor>
#include <QWidget>

class ConversionRun;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;
class QTreeWidget;
class QTreeWidgetItem;

// The main window. It owns every control and the run-wide state (SavingNow and the
// busy sign, which is the window's own wait cursor). Handlers are thin: each
// subsystem's handlers are defined in that subsystem's folder and call core
// functions that know nothing of widgets. Everything runs on the GUI thread.
class Form1 : public QWidget
{
    Q_OBJECT

public:
    // appFolder is where HAND-M.CUR, drag.ico, Samples/, x/o.cjs and mobi2html are
    // looked for; empty means the folder of the running executable.
    explicit Form1(Prompt &prompt, QString appFolder = QString(), QWidget *parent = nullptr);
    ~Form1() override;

    // The start-up sequence. Returns false when the program must end at once.
    bool Form_Load();

    Prompt &prompt() { return m_prompt; }
    QString appFolder() const { return m_appFolder; }
    // The user's private work folder, chosen once for the window's whole life.
    QString workFolder();
    // Lets pending window events run in the middle of long work on the GUI thread.
    Pump pump();
    bool isBusy() const;
    void setBusy(bool busy);
    bool hasHandCursor() const { return m_hasHandCursor; }

    bool SavingNow = false;
    bool ScanningNow = false; // a folder scan is pumping events

    // Controls, under the names of the window layout, which the error reports and
    // the stored settings also use.
    QGroupBox *Frame1;                         // "Volume Control"
    QGroupBox *Frame2;                         // "Voice Used"
    QGroupBox *Frame3;                         // the output folder box and its "..." button, inside Frame5
    QGroupBox *Frame4;                         // "Speed of Speech"
    QGroupBox *Frame5;                         // "Save Option"
    QGroupBox *Frame6;                         // "Kilobits Per Second"
    QSlider *Slider1;                          // the volume, 0..100
    QSlider *Slider2;                          // the speech rate, -10..10
    QLabel *lblVolume;                         // "Volume = N"
    QLabel *lblSpeed;                          // "Speech Rate = N"
    QLabel *Label2, *Label3, *Label5, *Label6; // "Min.", "Max.", "Fast", "Slow"
    QComboBox *Combo1;                         // the voice list
    QComboBox *Combo2;                         // the MP3 bit rate
    QRadioButton *Option1;                     // "Save results to this folder:"
    QRadioButton *Option2;                     // "Save results in folder of original file"
    QLineEdit *Text1;                          // the output folder
    QTreeWidget *ListView1;                    // the list of books to convert
    CaptionBar *ProgressBar1;                  // the run's progress and its caption
    QPushButton *PushButton1;                  // "Start Converting To MP3"
    QPushButton *PushButton2;                  // "Clear List"
    QPushButton *PushButton3;                  // "Add MOBI Files"
    QPushButton *PushButton4;                  // "Add All MOBI Files In Folder"
    QPushButton *PushButton5;                  // "Load Sample/Example Files"
    QPushButton *PushButton6;                  // "Add Voices": help on getting more voices
    QPushButton *PushButton7;                  // "...": choose the output folder
    QPushButton *PushButton8;                  // "Refresh List" of voices
    QPushButton *PushButton9;                  // "?": help on working while a run goes on
    QPushButton *PushButton10;                 // "Add Lang": help on getting more languages
    QPushButton *PushButton14;                 // "Test Speed": speaks a sample aloud

    // Each handler is its control's name and event. Its ErrorTrap numbers the steps;
    // those numbers are the line numbers its error reports show.

    // File list (filelist/).
    QStringList listEntries() const;
    void appendListEntry(const QString &text);
    void removeSelectedEntry();
    void PushButton2_Click();
    void PushButton3_Click();
    void PushButton4_Click();
    void PushButton5_Click();
    bool ListMouseDown = false;
    QTreeWidgetItem *DraggedItem = nullptr;
    QTreeWidgetItem *HoverItem = nullptr;
    // Paths dropped on the list, or handed to the program by the desktop's "Open
    // With": folders are scanned, files listed as they are.
    void ListView1_OLEDragDrop(const QStringList &paths);
    // The books among the program's arguments (Qt's own already taken out), as
    // absolute paths; "--" ends the options.
    static QStringList BooksFromArguments(const QStringList &arguments);
    // Lists books named on the command line: a folder's books are found as Add
    // All finds them, a file is listed as it is. Gives the paths that do not
    // exist, which are not listed.
    QStringList ListBooksFromArguments(const QStringList &paths);
    void ListView1_MouseDown();
    void ListView1_ItemClick(QTreeWidgetItem *item);
    void ListView1_MouseMove(QPoint position);
    void ListView1_MouseUp();

    // Job settings (jobsettings/).
    void Combo1_Click();
    void PushButton6_Click();
    void PushButton8_Click();
    void PushButton10_Click();
    void Slider1_Change();
    void Slider2_Change();
    void PushButton14_Click();
    void Combo2_Click();
    void Option_Click();
    void Text1_Change();
    void PushButton7_Click();
    void PushButton9_Click();
    SpeechChoice currentSpeechChoice() const;
    JobSettings currentJobSettings() const;

    // Conversion run (convert/).
    void PushButton1_Click();
    // Stops the run in progress, if any, and removes its files: for closing mid-run.
    void abandonRun();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    void buildControls();
    void connectHandlers();
    Result<void> applySkin(const QString &skinFile);
    bool listViewEvent(QEvent *event);

    Prompt &m_prompt;
    QString m_appFolder;
    QString m_workFolder;
    QCursor m_handCursor;
    bool m_hasHandCursor = false;
    ConversionRun *m_run = nullptr; // the run in progress, for closing in the middle of it
};
