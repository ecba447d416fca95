// Entry of the widget tests: one QApplication on the offscreen platform for all of them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QFont::insertSubstitutions("MS Sans Serif", {"DejaVu Sans"});
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
