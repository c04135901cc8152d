// What a naive later start would cost: a program that creates a QApplication (connecting to the
// display) and ends.
#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    return 0;
}
