// A small window that drags the files named on its command line when pressed, as a file
// manager would, so that the end-to-end journeys can drop them on the program. Prints
// "accepted" or "refused" once the drop is over.
#include <QApplication>
#include <QDrag>
#include <QLabel>
#include <QMimeData>
#include <QUrl>
#include <cstdio>

namespace {

class DragSource : public QLabel {
 public:
  explicit DragSource(QList<QUrl> urls) : QLabel("drag source"), urls_(std::move(urls)) {}

 protected:
  void mousePressEvent(QMouseEvent*) override {
    auto* mime = new QMimeData;
    mime->setUrls(urls_);
    auto* drag = new QDrag(this);
    drag->setMimeData(mime);
    const Qt::DropAction action = drag->exec(Qt::CopyAction);
    std::puts(action == Qt::CopyAction ? "accepted" : "refused");
    std::fflush(stdout);
  }

 private:
  QList<QUrl> urls_;
};

}  // namespace

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QList<QUrl> urls;
  for (const QString& path : QApplication::arguments().mid(1)) urls << QUrl::fromLocalFile(path);
  DragSource source(urls);
  source.setWindowTitle("drag source");
  source.setGeometry(1000, 600, 160, 80);
  source.show();
  return QApplication::exec();
}
