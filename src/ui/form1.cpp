// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/form1.h"

#include "core/base/apptitle.h"
#include "core/base/errorreport.h"
#include "core/base/pathutils.h"
#include "core/base/settingsstore.h"
#include "core/base/workfolder.h"
#include "core/convert/run/conversionrun.h"
#include "core/filelist/samplefiles.h"
#include "core/jobsettings/jobsettings.h"
#include "ui/artwork.h"
#include "ui/jobsettings/voicelist.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSlider>
#include <QTreeWidget>
#include <cstdlib>

namespace {

// Layout numbers are in twips, and 15 twips make one pixel here, so 7800 twips is 520 pixels.
constexpr int kTwipsPerPixel = 15;

// Integer division drops remainders: 7305 twips becomes 487 pixels.
QRect twips(int left, int top, int width, int height)
{
    return QRect(left / kTwipsPerPixel, top / kTwipsPerPixel, width / kTwipsPerPixel,
                 height / kTwipsPerPixel);
}

// Creates W as a child of parent, so the parent owns and deletes it. The geometry is absolute,
// with no layout manager.
template <class W> W *place(QWidget *parent, const char *name, const QRect &geometry)
{
    auto *widget = new W(parent);
    widget->setObjectName(QLatin1String(name));
    widget->setGeometry(geometry);
    return widget;
}

QGroupBox *frame(QWidget *parent, const char *name, const QString &title, const QRect &geometry)
{
    auto *box = place<QGroupBox>(parent, name, geometry);
    box->setTitle(title);
    return box;
}

QLabel *label(QWidget *parent, const char *name, const QString &text, const QRect &geometry)
{
    auto *widget = place<QLabel>(parent, name, geometry);
    widget->setText(text);
    return widget;
}

// Mouse tracking lets the event filter see moves with no button pressed, so it can show the hand
// pointer. With autoDefault off, a focused button never becomes the default button that Return
// presses.
QPushButton *button(QWidget *parent, const char *name, const QString &text, const QRect &geometry)
{
    auto *widget = place<QPushButton>(parent, name, geometry);
    widget->setText(text);
    QFont font(QStringLiteral("Arial"));
    font.setPointSizeF(11.25);
    font.setBold(true);
    widget->setFont(font);
    widget->setMouseTracking(true);
    widget->setAutoDefault(false);
    return widget;
}

} // namespace

// An empty appFolder falls back to the executable's folder. The skin, hand cursor, drag icon and
// samples paths are all built from this folder.
Form1::Form1(Prompt &prompt, QString appFolder, QWidget *parent)
    : QWidget(parent)
    , m_prompt(prompt)
    , m_appFolder(appFolder.isEmpty() ? QCoreApplication::applicationDirPath() : appFolder)
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Form1"));
    // The custom hint list gives a title bar with minimise and close buttons but no maximise
    // button.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(9);
    font.setBold(true);
    setFont(font);
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    // 15960 by 7095 twips gives a fixed window of 1064 by 473 pixels.
    setFixedSize(15960 / kTwipsPerPixel, 7095 / kTwipsPerPixel);
    setMouseTracking(true);
    // The controls must exist before connectHandlers wires up their signals.
    buildControls();
    connectHandlers();
    // Centres the window on the primary screen's available area. With no screen, it stays where it
    // was placed.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

Form1::~Form1() = default;

QString Form1::workFolder()
{
    // Made again when it has gone (a cleaned /tmp, a user who followed the TEMP
    // message); kept otherwise, since a fresh mkdtemp fallback differs at every call.
    if (m_workFolder.isEmpty() || !IsPrivateFolder(m_workFolder))
        m_workFolder = WorkFolder();
    return m_workFolder;
}

Pump Form1::pump()
{
    // Handed to folder scans, which can call it to process pending window events.
    return [] { QCoreApplication::processEvents(); };
}

void Form1::buildControls()
{
    Frame1 = frame(this, "Frame1", QStringLiteral("Volume Control"), twips(8040, 75, 7800, 1110));
    Slider1 = place<QSlider>(Frame1, "Slider1", twips(240, 315, 7305, 315));
    Slider1->setOrientation(Qt::Horizontal);
    Slider1->setRange(0, 100);
    Slider1->setSingleStep(1);
    Slider1->setPageStep(5);
    Slider1->setValue(100); // the layout's value, kept when a stored volume is refused
    lblVolume = label(Frame1, "lblVolume", QString(), twips(945, 675, 5835, 330));
    Label3 = label(Frame1, "Label3", QStringLiteral("Max."), twips(7080, 720, 405, 225));
    Label2 = label(Frame1, "Label2", QStringLiteral("Min."), twips(270, 720, 375, 195));

    Frame4 = frame(this, "Frame4", QStringLiteral("Speed of Speech"), twips(8040, 1245, 7800, 1110));
    Slider2 = place<QSlider>(Frame4, "Slider2", twips(240, 270, 5745, 315));
    Slider2->setOrientation(Qt::Horizontal);
    // The speech rate runs from -10 to 10, with 0 in the middle.
    Slider2->setRange(-10, 10);
    Slider2->setSingleStep(1);
    Slider2->setPageStep(5);
    PushButton14 = button(Frame4, "PushButton14", QStringLiteral("Test Speed"), twips(6120, 270, 1440, 345));
    lblSpeed = label(Frame4, "lblSpeed", QString(), twips(900, 675, 4515, 330));
    Label6 = label(Frame4, "Label6", QStringLiteral("Slow"), twips(225, 720, 615, 255));
    Label5 = label(Frame4, "Label5", QStringLiteral("Fast"), twips(5640, 720, 360, 225));

    Frame2 = frame(this, "Frame2", QStringLiteral("Voice Used"), twips(8040, 2415, 7800, 810));
    Combo1 = place<QComboBox>(Frame2, "Combo1", twips(240, 300, 3000, 345));
    PushButton8 = button(Frame2, "PushButton8", QStringLiteral("Refresh List"), twips(3360, 300, 1440, 345));
    PushButton6 = button(Frame2, "PushButton6", QStringLiteral("Add Voices"), twips(4920, 300, 1320, 345));
    PushButton10 = button(Frame2, "PushButton10", QStringLiteral("Add Lang"), twips(6360, 300, 1200, 345));

    Frame6 = frame(this, "Frame6", QStringLiteral("Kilobits Per Second"), twips(8040, 3285, 7800, 800));
    Combo2 = place<QComboBox>(Frame6, "Combo2", twips(240, 300, 7320, 345));

    Frame5 = frame(this, "Frame5", QStringLiteral("Save Option"), twips(8040, 4140, 7800, 1815));
    Option1 = place<QRadioButton>(Frame5, "Option1", twips(240, 300, 3615, 255));
    Option1->setText(QStringLiteral("Save results to this folder:"));
    Frame3 = frame(Frame5, "Frame3", QString(), twips(480, 510, 6840, 780));
    Text1 = place<QLineEdit>(Frame3, "Text1", twips(240, 270, 5670, 345));
    PushButton7 = button(Frame3, "PushButton7", QStringLiteral("..."), twips(6000, 270, 600, 345));
    Option2 = place<QRadioButton>(Frame5, "Option2", twips(240, 1410, 3615, 255));
    Option2->setText(QStringLiteral("Save results in folder of original file"));

    ListView1 = place<QTreeWidget>(this, "ListView1", twips(120, 120, 7800, 5865));
    // The list starts with no columns. Form_Load's setHeaderLabels later creates the single named
    // column.
    ListView1->setColumnCount(0);
    ListView1->setHeaderHidden(false);
    ListView1->setRootIsDecorated(false);
    ListView1->header()->setStretchLastSection(false);
    ListView1->setSortingEnabled(false);
    // A long path keeps its book's file name in sight.
    ListView1->setTextElideMode(Qt::ElideMiddle);
    ListView1->setSelectionMode(QAbstractItemView::SingleSelection);
    // Qt's own item drag-and-drop is off. listViewEvent handles file drops and the mouse-move
    // reordering itself.
    ListView1->setDragDropMode(QAbstractItemView::NoDragDrop);
    ListView1->setAcceptDrops(true);
    ListView1->viewport()->setAcceptDrops(true);
    ListView1->setToolTip(QStringLiteral(
        "Drag and drop files here. Double-click item to remove it. Move | line to right and out "
        "of window to reveal full names."));
    ListView1->viewport()->setMouseTracking(true);

    PushButton3 = button(this, "PushButton3", QStringLiteral("Add MOBI Files"), twips(120, 6070, 3840, 405));
    PushButton4 = button(this, "PushButton4", QStringLiteral("Add All MOBI Files In Folder"),
                         twips(4080, 6070, 3840, 405));
    PushButton2 = button(this, "PushButton2", QStringLiteral("Clear List"), twips(120, 6590, 3840, 405));
    PushButton5 = button(this, "PushButton5", QStringLiteral("Load Sample/Example Files"),
                         twips(4080, 6590, 3840, 405));
    PushButton1 =
        button(this, "PushButton1", QStringLiteral("Start Converting To MP3"), twips(8040, 6070, 7800, 405));
    // CaptionBar paints its caption on one line, elided in the middle.
    ProgressBar1 = place<CaptionBar>(this, "ProgressBar1", twips(8040, 6590, 7320, 405));
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(true);
    ProgressBar1->setAlignment(Qt::AlignCenter);
    ProgressBar1->setFormat(QStringLiteral("Progress Bar"));
    PushButton9 = button(this, "PushButton9", QStringLiteral("?"), twips(15480, 6615, 360, 405));

    for (QGroupBox *box : {Frame1, Frame2, Frame3, Frame4, Frame5, Frame6})
        box->setMouseTracking(true);
    Text1->setMouseTracking(true);
    // findChildren searches recursively, so the buttons inside frames, PushButton7 in Frame3 among
    // them, are filtered too.
    for (QWidget *w : findChildren<QWidget *>()) {
        if (qobject_cast<QPushButton *>(w) || qobject_cast<QGroupBox *>(w) || w == Text1) {
            w->installEventFilter(this);
            // Each of these sets the pointer itself; the window underneath must not undo it.
            w->setAttribute(Qt::WA_NoMousePropagation);
        }
    }
    // The viewport receives the mouse and drop events. The tree widget itself receives the key
    // presses that eventFilter handles.
    ListView1->viewport()->installEventFilter(this);
    ListView1->installEventFilter(this);
}

bool Form1::isBusy() const
{
    // Busy means the window's own cursor is the wait cursor. WA_SetCursor is set only by an
    // explicit setCursor, so an inherited cursor never counts.
    return testAttribute(Qt::WA_SetCursor) && cursor().shape() == Qt::WaitCursor;
}

void Form1::setBusy(bool busy)
{
    // Clearing uses unsetCursor rather than setting an arrow, so isBusy() reads false afterwards.
    if (busy)
        setCursor(Qt::WaitCursor);
    else
        unsetCursor();
}

bool Form1::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseMove || event->type() == QEvent::Enter) {
        // The pointer convention: the hand over push buttons, the default arrow over
        // the window, its frames and the folder box; never while the wait cursor shows.
        if (!isBusy()) {
            if (qobject_cast<QPushButton *>(watched)) {
                if (m_hasHandCursor)
                    setCursor(m_handCursor);
            } else if (qobject_cast<QGroupBox *>(watched) || watched == Text1) {
                unsetCursor();
            }
        }
    }
    // Every viewport event goes to listViewEvent, and its return value decides whether the
    // viewport still handles the event.
    if (watched == ListView1->viewport())
        return listViewEvent(event);
    // Delete on the list removes the selected entry, as a double-click does.
    if (watched == ListView1 && event->type() == QEvent::KeyPress) {
        if (static_cast<QKeyEvent *>(event)->key() == Qt::Key_Delete) {
            removeSelectedEntry();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void Form1::mouseMoveEvent(QMouseEvent *event)
{
    // Resets to the default pointer whenever the mouse crosses the bare window, unless a run or
    // scan owns the cursor.
    if (!isBusy())
        unsetCursor();
    QWidget::mouseMoveEvent(event);
}

Result<void> Form1::applySkin(const QString &skinFile)
{
    // The window, radio buttons, check boxes, group boxes and labels get the system button colour
    // first. That colour stays even when the skin file cannot be opened.
    const QColor buttonFace = QApplication::palette().color(QPalette::Button);
    QPalette face = palette();
    face.setColor(QPalette::Window, buttonFace);
    setPalette(face);
    for (QWidget *w : findChildren<QWidget *>()) {
        if (qobject_cast<QRadioButton *>(w) || qobject_cast<QCheckBox *>(w) || qobject_cast<QGroupBox *>(w) ||
            qobject_cast<QLabel *>(w)) {
            QPalette p = w->palette();
            p.setColor(QPalette::Window, buttonFace);
            w->setPalette(p);
            w->setAutoFillBackground(true);
        }
    }
    QFile file(skinFile);
    if (!file.open(QIODevice::ReadOnly))
        return Failed(QStringLiteral("File not found: ") + skinFile);
    // The whole file is applied as this window's style sheet, which its child widgets inherit.
    setStyleSheet(QString::fromUtf8(file.readAll()));
    return {};
}

// Each step runs through the trap under its own number. Returns false only when LoadVoiceList
// reports failure, and then the stored choices, list header and bit rates are left unloaded.
bool Form1::Form_Load()
{
    ErrorTrap trap(m_prompt, ErrorLocationTag(QStringLiteral("Form1"), QStringLiteral("Form_Load")));

    trap.step(100, [&] {
        const QString skin = m_appFolder + QStringLiteral("/x/o.cjs");
        return FileExistsSafe(skin) ? applySkin(skin) : Result<void>();
    });
    const QString handFile = m_appFolder + QStringLiteral("/HAND-M.CUR");
    // The hand cursor loads only when the file exists. Otherwise m_hasHandCursor stays false and
    // eventFilter leaves the button pointers alone.
    if (trap.condition(102, [&] { return FileExistsSafe(handFile); })) {
        trap.step(104, [&]() -> Result<void> {
            if (!Artwork::loadCursorFile(handFile, &m_handCursor))
                return Failed(QStringLiteral("Invalid picture: ") + handFile);
            m_hasHandCursor = true;
            return {};
        });
    }
    // The record is made again when the first attempt left it empty.
    for (int line : {108, 128}) {
        if (trap.condition(line,
                           [] { return SettingsStore::GetSetting(SettingsStore::Key::kSnapshot).isEmpty(); }))
            trap.step(line, [&] { return BuildSampleSnapshot(m_appFolder); });
    }
    trap.step(130, [&] {
        setWindowTitle(kProductName);
        setWindowIcon(Artwork::programIconSet());
    });
    // Starts true, so a step that does not complete its assignment does not stop the loading.
    bool voicesListed = true;
    trap.step(132, [&] { voicesListed = LoadVoiceList(*Combo1, m_prompt); });
    if (!voicesListed)
        return false;
    // As noted where Slider1 is built, a stored volume that is refused leaves the layout value of
    // 100.
    trap.step(134, [&] {
        return WithValue(StoredChoices::number(StoredChoices::kVolume), [&](int v) { Slider1->setValue(v); });
    });
    trap.step(136, [&] {
        return WithValue(StoredChoices::number(StoredChoices::kRate), [&](int v) { Slider2->setValue(v); });
    });
    trap.step(138, [&] {
        lblVolume->setText(QStringLiteral("Volume Level = ") + QString::number(Slider1->value()));
    });
    trap.step(140, [&] {
        lblSpeed->setText(QStringLiteral("Speech Rate = ") + QString::number(Slider2->value()));
    });
    trap.step(142, [&] {
        return WithValue(StoredChoices::outputFolder(),
                         [&](const QString &folder) { Text1->setText(folder); });
    });
    trap.step(144, [&] { ListView1->setHeaderLabels({QStringLiteral("MOBI File(s)")}); });
    trap.step(146, [&] { ListView1->setColumnWidth(0, 7000 / kTwipsPerPixel); });
    trap.step(148, [&] {
        return WithValue(StoredChoices::saveToFolder(), [&](bool on) { Option1->setChecked(on); });
    });
    trap.step(150, [&] {
        return WithValue(StoredChoices::saveBesideBook(), [&](bool on) { Option2->setChecked(on); });
    });
    // The folder box and its browse button are usable only when saving to a fixed folder is
    // chosen.
    if (trap.condition(152, [&] { return Option1->isChecked(); }))
        trap.step(154, [&] { Frame3->setEnabled(true); });
    else
        trap.step(156, [&] { Frame3->setEnabled(false); });
    // Each bit-rate item gets its own step number, counting up by 2 from 158. For example, the
    // third item is step 162.
    int line = 158;
    {
        // Filling the list is not the user picking a rate; only step 194 chooses.
        const QSignalBlocker filling(Combo2);
        for (const QString &rate : BitRateItems()) {
            trap.step(line, [&] { Combo2->addItem(rate); });
            line += 2;
        }
        // Leaves no entry current, so a stored rate that findText cannot match (it returns -1)
        // leaves the box empty.
        Combo2->setCurrentIndex(-1);
    }
    // The signals are live again here, so selecting the stored rate reaches Combo2_Click.
    trap.step(194, [&] {
        return WithValue(StoredChoices::bitRateText(),
                         [&](const QString &rate) { Combo2->setCurrentIndex(Combo2->findText(rate)); });
    });
    trap.step(196, [&] {
        // workFolder() recreates the folder if it has gone before TempFolderCheck examines it.
        if (!TempFolderCheck(workFolder()))
            m_prompt.inform(ApplicationTitle(), TempFolderMessage(workFolder()));
    });
    return true;
}

void Form1::connectHandlers()
{
    connect(PushButton1, &QPushButton::clicked, this, &Form1::PushButton1_Click);
    connect(PushButton2, &QPushButton::clicked, this, &Form1::PushButton2_Click);
    connect(PushButton3, &QPushButton::clicked, this, &Form1::PushButton3_Click);
    connect(PushButton4, &QPushButton::clicked, this, &Form1::PushButton4_Click);
    connect(PushButton5, &QPushButton::clicked, this, &Form1::PushButton5_Click);
    connect(PushButton6, &QPushButton::clicked, this, &Form1::PushButton6_Click);
    connect(PushButton7, &QPushButton::clicked, this, &Form1::PushButton7_Click);
    connect(PushButton8, &QPushButton::clicked, this, &Form1::PushButton8_Click);
    connect(PushButton9, &QPushButton::clicked, this, &Form1::PushButton9_Click);
    connect(PushButton10, &QPushButton::clicked, this, &Form1::PushButton10_Click);
    connect(PushButton14, &QPushButton::clicked, this, &Form1::PushButton14_Click);
    connect(Slider1, &QSlider::valueChanged, this, &Form1::Slider1_Change);
    connect(Slider2, &QSlider::valueChanged, this, &Form1::Slider2_Change);
    // Combo1 reports index changes, while Combo2 reports text changes.
    connect(Combo1, &QComboBox::currentIndexChanged, this, &Form1::Combo1_Click);
    connect(Combo2, &QComboBox::currentTextChanged, this, &Form1::Combo2_Click);
    connect(Option1, &QRadioButton::clicked, this, &Form1::Option_Click);
    connect(Option2, &QRadioButton::clicked, this, &Form1::Option_Click);
    connect(Text1, &QLineEdit::textChanged, this, &Form1::Text1_Change);
    // itemPressed arrives on a mouse press, before any move, so DraggedItem is set by the time
    // reordering starts.
    connect(ListView1, &QTreeWidget::itemPressed, this, &Form1::ListView1_ItemClick);
}

void Form1::closeEvent(QCloseEvent *event)
{
    // Nothing is saved here: every control stored its value when it changed.
    event->accept();
    if (SavingNow || ScanningNow) {
        // Closing ends the program at once, also in the middle of a run or a folder
        // scan (both pump events, so the event loop would not end before they do):
        // stop the encoder and converter and leave no half-written MP3 behind.
        abandonRun();
        // _Exit ends the process without running destructors or exit handlers. The run's stack
        // frames and the pumping loops therefore never resume.
        std::_Exit(0);
    }
    // With no run or scan in progress, the event loop is asked to end normally.
    QCoreApplication::exit(0);
}
