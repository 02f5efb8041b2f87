// The main window: construction, layout details the form cannot hold, and the
// window's own commands.
#include "F_QuendalRemote.h"
#include "Application.h"
#include "Errors.h"
#include "FormStyle.h"
#include "Paths.h"
#include "WindowLogic.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QKeyEvent>
#include <QListWidget>
#include <QPixmap>
#include <QScreen>
#include <QScrollBar>
#include <QShowEvent>
#include <QTemporaryFile>
#include <QTextCursor>
#include <QUrl>

// Kept at file scope because Q_INIT_RESOURCE cannot be used inside a namespace; it registers the
// compiled-in resources that the logo is read from.
static void InitLogoResource() {
    Q_INIT_RESOURCE(frontend);
}

namespace {

const QColor GroupCaptionColor(255, 128, 0);
const QColor StatusLineColor(245, 245, 245);
const QString SansFamily = QStringLiteral("DejaVu Sans");
const QString MonoFamily = QStringLiteral("DejaVu Sans Mono");
// Pixel sizes at 96 dpi that keep each caption inside its control's bounds.
constexpr int FormFontPixels = 9;
// DejaVu Sans runs wider than the captions' bounds allow; a touch less spacing
// keeps the longest ones inside.
constexpr qreal SansLetterSpacing = 97;
constexpr int SmallFontPixels = 8;
constexpr int InputFontPixels = 12;
constexpr int MaxTypedJobName = 5;
constexpr int OutputPartRowHeight = 13;

// Builds a font sized in pixels rather than points, so captions keep their size whatever the
// screen's dpi. Only the sans family gets the narrowed letter spacing (97 percent of normal); the
// monospace family keeps its fixed cell width.
QFont PixelFont(const QString& family, int pixels) {
    QFont font(family);
    font.setPixelSize(pixels);
    font.setStyleHint(family == MonoFamily ? QFont::Monospace : QFont::SansSerif);
    if (family != MonoFamily)
        font.setLetterSpacing(QFont::PercentageSpacing, SansLetterSpacing);
    return font;
}

// palette() returns a copy, so the roles are changed on that copy and set back as a whole; any
// role not listed keeps what the widget already had.
void SetColor(QWidget* widget, std::initializer_list<QPalette::ColorRole> roles,
              const QColor& color) {
    QPalette palette = widget->palette();
    for (const auto role : roles)
        palette.setColor(role, color);
    widget->setPalette(palette);
}

} // namespace

// Dispatcher is built before Console because Console takes it in its constructor. Desktop services
// are in place from the start, and SetServices may replace them later.
TF_Quendal::TF_Quendal(QWidget* parent)
    : QWidget(parent), Dispatcher(this), Console(Dispatcher),
      Services_(std::make_unique<TDesktopServices>()), OutputDecoder_(QStringDecoder::System) {
    InitLogoResource();
    // setupUi creates every control that SetupControls and BindEvents use, so it must come first.
    setupUi(this);
    SetupControls();
    Console.SetTimeOut(0);
    Console.SetOutputInterval(0);
    Console.SetReadBufferSize(1024);
    Console.SetWriteBufferSize(1024);
    Console.SetWorkDir(BundledDataDir() + "samples");
    // Handlers are connected last, so the texts, slider value and list states set during setup do
    // not run any handler.
    SetupInputWait();
    BindEvents();
}

TF_Quendal::~TF_Quendal() = default;

void TF_Quendal::SetServices(std::unique_ptr<IWindowServices> services) {
    Services_ = std::move(services);
}

void TF_Quendal::SetupControls() {
    // The window starts at its expanded height; ApplyExpanded later sets the height from Expanded.
    move(215, 205);
    setFixedSize(ClientWidth, ExpandedHeight);

    setFont(PixelFont(SansFamily, FormFontPixels));
    SetColor(this, {QPalette::Window, QPalette::Base}, Qt::white);
    setAutoFillBackground(true);
    SBar->setAutoFillBackground(true);
    SetColor(SBar, {QPalette::Window}, StatusLineColor);

    for (QWidget* w : {static_cast<QWidget*>(L_FontSize), static_cast<QWidget*>(B_FontColor),
                       static_cast<QWidget*>(B_BkColor), static_cast<QWidget*>(B_GrabAll),
                       static_cast<QWidget*>(B_Clear)})
        w->setFont(PixelFont(SansFamily, SmallFontPixels));

    // An 8-pixel thumb on a thin groove: the style's own does not fit 11 pixels.
    TB_Font->setStyleSheet(QStringLiteral(
        "QSlider::groove:horizontal { height: 3px; background: rgb(192, 192, 192); }"
        "QSlider::handle:horizontal { width: 8px; margin: -4px 0; background: rgb(96, 96, 96); }"));

    // The screen.
    M_Screen->Append(BannerText(), false);
    SetColor(M_Screen, {QPalette::Base}, QColor(230, 230, 230));
    SetColor(M_Screen, {QPalette::Text}, QColor(128, 128, 128));
    // The screen font follows the slider's starting value. It is set directly because the slider's
    // valueChanged is not connected yet.
    SetScreenFontSize(TB_Font->value());
    // The filter lets eventFilter see the screen's focus-in and the input line's key presses.
    M_Screen->installEventFilter(this);
    E_Input->setFont(PixelFont(MonoFamily, InputFontPixels));
    SetColor(E_Input, {QPalette::Base}, Qt::white);
    SetColor(E_Input, {QPalette::Text}, Qt::black);
    E_Input->installEventFilter(this);

    // Lists start with nothing chosen.
    for (QComboBox* list : {CB_CDFileType, CB_UDFileType}) {
        // Index -1 shows no item as chosen.
        list->setCurrentIndex(-1);
        // The popup is widened to its widest entry plus 8 pixels so that no entry is cut short.
        list->view()->setMinimumWidth(list->view()->sizeHintForColumn(0) + 8);
    }
    // All eight output parts show at once: 13-pixel rows, no scroll bars; a
    // caption longer than the list ends in "..." and shows whole as a tip.
    CLB_OutSettings->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    CLB_OutSettings->setTextElideMode(Qt::ElideRight);
    CLB_OutSettings->setUniformItemSizes(true);
    for (int i = 0; i < CLB_OutSettings->count(); ++i) {
        QListWidgetItem* item = CLB_OutSettings->item(i);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
        // Width 0 leaves the width to the list; only the 13-pixel height counts, and uniform item
        // sizes let the list use that one row height for every item.
        item->setSizeHint(QSize(0, OutputPartRowHeight));
        item->setToolTip(item->text());
    }

    E_JobName->SetTypedLimit(MaxTypedJobName);
    // Hidden until a run is started.
    B_Terminate->setVisible(false);

    const std::string samples = BundledDataDir() + "samples/";
    E_CrossdatedSeries->setText(QString::fromLocal8Bit(samples + "test2.rwl"));
    E_UndatedSeries->setText(QString::fromLocal8Bit(samples + "test.rwl"));

    // Logo: decoded by Qt's JPEG reader; the image takes the picture's size.
    QImageReader logo(QStringLiteral(":/kirvo.jpg"));
    const QPixmap picture = QPixmap::fromImageReader(&logo);
    I_KIRVO->setPixmap(picture);
    // A failed decode gives a null pixmap; the label then keeps its size from the form.
    if (!picture.isNull())
        I_KIRVO->resize(picture.size());
    I_KIRVO->setCursor(Qt::PointingHandCursor);
    I_KIRVO->installEventFilter(this);

    // Settings group captions in orange; their contents keep black text.
    const QList<QGroupBox*> groups = {GB_Parameters, GB_Transformation, GB_OutSettings,
                                      GB_QuendalExe, GB_ListUS,         GB_SaveMaster,
                                      GB_CorType};
    // Every group box in the window gets the shared caption style, but only the listed ones get
    // the orange caption.
    for (QGroupBox* group : findChildren<QGroupBox*>())
        group->setStyle(TFormStyle::Instance());
    for (QGroupBox* group : groups) {
        group->setFont(PixelFont(SansFamily, FormFontPixels));
        SetColor(group, {QPalette::WindowText, QPalette::Text}, GroupCaptionColor);
        // A palette set on a group passes down to its children, so the direct children are set
        // back to black text explicitly.
        for (QWidget* child : group->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            SetColor(child, {QPalette::WindowText, QPalette::Text, QPalette::ButtonText},
                     Qt::black);
    }
    // Set after the group loop, so the black given to a group's direct children does not replace
    // these colours.
    SetColor(CLB_OutSettings, {QPalette::Text}, QColor(128, 128, 128));
    SetColor(FE_CritLevel, {QPalette::Text}, GroupCaptionColor);
    SetColor(B_BrowsePath, {QPalette::ButtonText}, GroupCaptionColor);
}

void TF_Quendal::BindEvents() {
    // Each button's click runs its handler inside RunGuarded, with the button as Sender.
    const auto click = [this](QAbstractButton* button, void (TF_Quendal::*handler)(QObject*)) {
        connect(button, &QAbstractButton::clicked, this,
                [this, button, handler] { RunGuarded([&] { (this->*handler)(button); }); });
    };
    click(B_Settings, &TF_Quendal::B_SettingsClick);
    click(B_BrowsePath, &TF_Quendal::B_BrowsePathClick);
    click(B_BrowseCrossdated, &TF_Quendal::B_BrowseCrossdatedClick);
    click(B_BrowseUndated, &TF_Quendal::B_BrowseUndatedClick);
    click(B_BrowseOutfile, &TF_Quendal::B_BrowseOutfileClick);
    click(B_Go, &TF_Quendal::B_GoClick);
    click(B_Help, &TF_Quendal::B_HelpClick);
    click(B_Terminate, &TF_Quendal::B_TerminateClick);
    click(B_GrabAll, &TF_Quendal::cc);
    click(B_Clear, &TF_Quendal::B_ClearClick);
    click(B_FontColor, &TF_Quendal::B_FontColorClick);
    click(B_BkColor, &TF_Quendal::B_FontColorClick);
    // textChanged also fires on setText, not only on typing.
    connect(E_JobName, &QLineEdit::textChanged, this,
            [this] { RunGuarded([this] { E_JobNameChange(E_JobName); }); });
    connect(TB_Font, &QSlider::valueChanged, this,
            [this] { RunGuarded([this] { TB_FontChange(TB_Font); }); });

    // The runner's events: an exception must not travel back into the runner,
    // which would drop it unseen.
    Console.OnOutput = [this](TConsoleApp* sender, const std::string& output) {
        RunGuarded([&] { ConsoleOutput(sender, output); });
    };
    Console.OnAfterExecute = [this](TConsoleApp* sender, TProcessInformation info) {
        RunGuarded([&] { ConsoleAfterExecute(sender, info); });
    };
    // OnError comes on the failing operation's thread: reach the UI thread first
    // (a direct call when it is already there).
    Console.OnError = [this](TConsoleApp* sender, std::uint32_t code, const std::string& msg) {
        Dispatcher.Synchronize([&] { RunGuarded([&] { ConsoleError(sender, code, msg); }); });
    };
    Console.OnDone = [this](TConsoleApp* sender, std::uint32_t exitCode) {
        RunGuarded([&] { ConsoleDone(sender, exitCode); });
    };
    Console.OnTimeOut = [this](TConsoleApp* sender, bool& terminate) {
        RunGuarded([&] { ConsoleTimeOut(sender, terminate); });
    };
}

void TF_Quendal::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The load runs once: later non-spontaneous shows and any show from the window system skip it.
    if (Shown_ || event->spontaneous())
        return;
    Shown_ = true;
    // A failed load is reported and the window is shown all the same.
    RunGuarded([this] { FormShow(this); });
    // Called after FormShow because the loaded settings may change the window's height.
    KeepOnScreen();
}

void TF_Quendal::KeepOnScreen() {
    const QRect frame = frameGeometry();
    // Uses the screen under the frame's centre, else the window's own screen; with neither, the
    // window stays where it is.
    QScreen* screen = QGuiApplication::screenAt(frame.center());
    if (screen == nullptr)
        screen = this->screen();
    if (screen == nullptr)
        return;
    const QPoint place = PlaceInside(frame, screen->availableGeometry());
    if (place != frame.topLeft())
        move(place); // a top-level window's position is its frame's
}

void TF_Quendal::closeEvent(QCloseEvent* event) {
    // Starts false, so if FormClose throws, RunGuarded catches it and the window stays open.
    bool close = false;
    RunGuarded([&] { close = FormClose(this); });
    if (close)
        event->accept();
    else
        event->ignore();
}

bool TF_Quendal::eventFilter(QObject* watched, QEvent* event) {
    if (watched == M_Screen && event->type() == QEvent::FocusIn) {
        RunGuarded([this] { M_ScreenEnter(M_Screen); });
        // Returns false so the screen still takes the focus itself.
        return false;
    }
    if (watched == E_Input && event->type() == QEvent::KeyPress) {
        bool handled = false;
        RunGuarded([&] { handled = E_InputKeyDown(E_Input, static_cast<QKeyEvent*>(event)); });
        // Only a key that E_InputKeyDown reports as handled is withheld from the field; if the
        // handler throws, handled stays false and the key goes on.
        return handled;
    }
    if (watched == I_KIRVO && event->type() == QEvent::MouseButtonRelease) {
        RunGuarded([this] { I_KIRVOClick(I_KIRVO); });
        // The release is consumed whether or not opening the address succeeds.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TF_Quendal::FormShow(QObject* /*Sender*/) {
    setWindowTitle(QStringLiteral("Ombrix v1.01"));
    LoadSettings();
}

void TF_Quendal::ApplyExpanded() {
    // Both width and height are fixed, so the user cannot resize the window; only this toggle
    // changes the height.
    setFixedSize(ClientWidth, Expanded ? ExpandedHeight : CollapsedHeight);
    B_Settings->setText(Expanded ? QStringLiteral("Hide settings")
                                 : QStringLiteral("Show settings"));
    if (isVisible())
        KeepOnScreen(); // the lower settings must not hang below the screen
}

void TF_Quendal::B_SettingsClick(QObject* /*Sender*/) {
    Expanded = !Expanded;
    ApplyExpanded();
}

QString TF_Quendal::RunOpenDialog(const QString& filter, bool executablesOnly) {
    // The dialog is pre-filled with the last file name. If the dialog is cancelled, an empty
    // string is returned, which every caller tests with isEmpty.
    const auto chosen = Services_->OpenFile(this, filter, executablesOnly, OpenDialogFileName_);
    if (!chosen)
        return {};
    // The shared dialog shows this name when it next opens.
    OpenDialogFileName_ = *chosen;
    return *chosen;
}

void TF_Quendal::B_BrowsePathClick(QObject* /*Sender*/) {
    // This name, shown in the dialog, replaces whatever the last browse left there.
    OpenDialogFileName_ = QStringLiteral("quendal.exe; qnd12k.exe");
    const QString chosen = RunOpenDialog(QStringLiteral("Applications (*)"), true);
    if (chosen.isEmpty())
        return;
    E_QuendalPath->setText(FolderPart(chosen) + QFileInfo(chosen).fileName());
}

void TF_Quendal::B_BrowseCrossdatedClick(QObject* /*Sender*/) {
    const QString chosen = RunOpenDialog(QStringLiteral("Tucson files (*)"), false);
    if (!chosen.isEmpty())
        E_CrossdatedSeries->setText(chosen); // no short form of a path here
}

void TF_Quendal::B_BrowseUndatedClick(QObject* /*Sender*/) {
    const QString chosen = RunOpenDialog(QStringLiteral("Tucson files (*)"), false);
    if (!chosen.isEmpty())
        E_UndatedSeries->setText(chosen);
}

void TF_Quendal::B_BrowseOutfileClick(QObject* /*Sender*/) {
    const auto chosen = Services_->SaveFile(this, QStringLiteral("Select filename for out file"),
                                            QStringLiteral("Any files (*)"), E_Outfile->text());
    // Cancelling, or a chosen empty name, leaves E_Outfile unchanged.
    if (!chosen || chosen->isEmpty())
        return;
    // Paths have no short form here, so the chosen file itself is never created
    // or deleted: an existing report stays until a run replaces it. A folder
    // that cannot take a new file is still reported now.
    QTemporaryFile probe(FolderPart(*chosen) + QStringLiteral(".ombrix-XXXXXX"));
    // The exception reaches RunGuarded from the click binding, and E_Outfile keeps its old text.
    if (!probe.open())
        throw Exception("Cannot create file \"" + chosen->toLocal8Bit().toStdString() + "\". " +
                        probe.errorString().toLocal8Bit().toStdString());
    E_Outfile->setText(*chosen);
}

void TF_Quendal::E_JobNameChange(QObject* /*Sender*/) {
    E_Outfile->setText(JobOutfile(E_Outfile->text(), E_JobName->text()));
}

void TF_Quendal::I_KIRVOClick(QObject* /*Sender*/) {
    OpenOnDesktop(QUrl(MakerAddress()));
}

void TF_Quendal::OpenOnDesktop(const QUrl& url) {
    if (Services_->OpenUrl(url))
        return;
    // A local file is named by its native path; any other address is named by its full text.
    const QString what =
        url.isLocalFile() ? QDir::toNativeSeparators(url.toLocalFile()) : url.toString();
    SBar->setText(QStringLiteral("The desktop cannot open ") + what +
                  QStringLiteral(": no application is set up to open it"));
}

int TF_Quendal::ScreenFontSize() const {
    return ScreenFontPoints_;
}

void TF_Quendal::SetScreenFontSize(int points) {
    // The point size is kept separately because the font itself holds pixels; at 96 dpi, 12 points
    // become 16 pixels.
    ScreenFontPoints_ = points;
    M_Screen->setFont(PixelFont(MonoFamily, PointsToPixels(points)));
}

QColor TF_Quendal::ScreenFontColor() const {
    // Read back from the palette, so it reflects both the setup colour and SetScreenFontColor.
    return M_Screen->palette().color(QPalette::Text);
}

void TF_Quendal::SetScreenFontColor(const QColor& color) {
    SetColor(M_Screen, {QPalette::Text}, color);
}

QColor TF_Quendal::ScreenBkColor() const {
    return M_Screen->palette().color(QPalette::Base);
}

void TF_Quendal::SetScreenBkColor(const QColor& color) {
    SetColor(M_Screen, {QPalette::Base}, color);
}
