/*
 * Lays out a preview as three caption labels above a stacked widget with four pages: message,
 * picture, wrapped text and unwrapped hex. Each show call switches to the page for its content.
 * Every show path runs through showMessage, which clears all pages and the kept image, so only the
 * page in front holds anything. The picture is kept at its decoded size in image_ and rescaled
 * into its label by fitPicture, again whenever the event filter sees that label resized. reveal
 * reopens the pane when a parent splitter has collapsed it.
 */
#include "PreviewPane.h"

#include <QEvent>
#include <QFontDatabase>
#include <QLabel>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <numeric>

#include "fs/TextFormats.h"
#include "logic/PreviewRules.h"

namespace {

QLabel* captionLabel(const char* name, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setObjectName(name);
  label->setWordWrap(true);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // Long names wrap or are cut; they never widen the pane.
  label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  return label;
}

// The message and picture pages framed on the views' own background, as
// the text pages are, so that an empty pane still reads as a pane.
QLabel* framedPage(const char* name, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setObjectName(name);
  label->setFrameShape(QFrame::StyledPanel);
  label->setBackgroundRole(QPalette::Base);
  label->setAutoFillBackground(true);
  label->setAlignment(Qt::AlignCenter);
  label->setMargin(8);
  // The page follows the pane's size, never the other way round.
  label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
  return label;
}

QPlainTextEdit* textView(const char* name, QWidget* parent, bool wrapped) {
  auto* view = new QPlainTextEdit(parent);
  view->setObjectName(name);
  view->setReadOnly(true);
  view->setLineWrapMode(wrapped ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
  // Both text views use the system's fixed-width font, so hex columns line up.
  view->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  return view;
}

}  // namespace

PreviewPane::PreviewPane(QWidget* parent)
    : QWidget(parent),
      name_(captionLabel("previewName", this)),
      detail_(captionLabel("previewDetail", this)),
      note_(captionLabel("previewNote", this)),
      pages_(new QStackedWidget(this)),
      message_(framedPage("previewMessage", pages_)),
      picture_(framedPage("previewPicture", pages_)),
      text_(textView("previewText", pages_, true)),
      hex_(textView("previewHex", pages_, false)) {
  QFont bold = name_->font();
  bold.setBold(true);
  name_->setFont(bold);
  message_->setWordWrap(true);
  message_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // The filter lets each resize of the picture label refit the picture.
  picture_->installEventFilter(this);
  for (QWidget* page : {static_cast<QWidget*>(message_), static_cast<QWidget*>(picture_),
                        static_cast<QWidget*>(text_), static_cast<QWidget*>(hex_)})
    pages_->addWidget(page);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 0, 0, 0);
  layout->addWidget(name_);
  layout->addWidget(detail_);
  layout->addWidget(note_);
  layout->addWidget(pages_, 1);
  // The minimum width is also the least share reveal gives the pane.
  setMinimumWidth(120);
  showHint(wizard::kPreviewHint);
}

void PreviewPane::showCaption(const QString& name, const QString& detail, const QString& note) {
  name_->setText(name);
  // Empty captions are hidden so they take no room in the layout.
  name_->setVisible(!name.isEmpty());
  detail_->setText(detail);
  detail_->setVisible(!detail.isEmpty());
  note_->setText(note);
  note_->setVisible(!note.isEmpty());
}

void PreviewPane::showMessage(const QString& text) {
  // Every page and the kept image are cleared, so no page behind the front one keeps content from
  // an earlier file.
  image_ = QImage();
  picture_->clear();
  text_->clear();
  hex_->clear();
  message_->setText(text);
  pages_->setCurrentWidget(message_);
}

void PreviewPane::showHint(const QString& text) {
  showCaption({}, {}, {});
  showMessage(text);
}

void PreviewPane::showReading(const QString& name, std::uint64_t size) {
  showCaption(name, QString::fromStdString(quorvel::sizeText(size)), {});
  showMessage(wizard::kPreviewReading);
}

void PreviewPane::showContent(const PreviewContent& content) {
  const QString detail = content.kind == PreviewContent::Kind::Message
                             ? QString::fromStdString(quorvel::sizeText(content.size))
                             : QString::fromStdString(wizard::previewDetail(content.shown, content.size));
  // A content without a name keeps the name already in the caption, such as the one showReading
  // set.
  showCaption(content.name.isEmpty() ? name_->text() : content.name, detail, content.note);
  switch (content.kind) {
    case PreviewContent::Kind::Message:
      showMessage(content.text);
      break;
    case PreviewContent::Kind::Picture:
      // showMessage({}) clears everything first; the picture or text is then set on its own page.
      showMessage({});
      image_ = content.picture;
      pages_->setCurrentWidget(picture_);
      // The picture is fitted now, since switching pages need not resize the label.
      fitPicture();
      break;
    case PreviewContent::Kind::Text:
      showMessage({});
      text_->setPlainText(content.text);
      pages_->setCurrentWidget(text_);
      break;
    case PreviewContent::Kind::Hex:
      showMessage({});
      hex_->setPlainText(content.text);
      pages_->setCurrentWidget(hex_);
      break;
  }
  emit contentShown();
}

// Scaled down to the label, keeping its shape; a small picture is shown as it is.
void PreviewPane::fitPicture() {
  if (image_.isNull()) return;
  // Example: a 300×200 contents rect with a margin of 8 leaves 284×184 for the picture.
  const QSize room = picture_->contentsRect().size() - QSize(2 * picture_->margin(), 2 * picture_->margin());
  // A label with no room yet, as before layout, keeps whatever pixmap it had.
  if (room.width() <= 0 || room.height() <= 0) return;
  // Scaling always starts from the kept image_, not from an earlier scaled copy, so a label that
  // grows again loses no detail. A picture that fits is shown unscaled.
  const QImage shown = image_.width() > room.width() || image_.height() > room.height()
                           ? image_.scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                           : image_;
  picture_->setPixmap(QPixmap::fromImage(shown));
}

bool PreviewPane::eventFilter(QObject* watched, QEvent* event) {
  if (watched == picture_ && event->type() == QEvent::Resize) fitPicture();
  // The base result is returned, so the resize still reaches the label itself.
  return QWidget::eventFilter(watched, event);
}

void PreviewPane::reveal() {
  auto* splitter = qobject_cast<QSplitter*>(parentWidget());
  if (!splitter) return;
  const int index = splitter->indexOf(this);
  QList<int> sizes = splitter->sizes();
  // Nothing changes unless the pane sits in the splitter and is collapsed to zero width.
  if (index < 0 || index >= sizes.size() || sizes[index] > 0) return;
  // A third of the splitter, taken from its widest part.
  const int share = std::max(minimumWidth(), std::accumulate(sizes.begin(), sizes.end(), 0) / 3);
  auto widest = std::max_element(sizes.begin(), sizes.end());
  *widest = std::max(0, *widest - share);
  sizes[index] = share;
  splitter->setSizes(sizes);
}
