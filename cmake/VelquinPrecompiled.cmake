# Precompiled Qt headers for the targets with widgets and for the tests.
#
# GCC takes a precompiled header only where every macro it reads is defined as when it was made,
# and CMake adds -Winvalid-pch, so a mismatch fails a build with warnings as errors instead of
# quietly compiling everything again. The lists hold no header that reads which Qt modules a
# target links (QTest reads QT_GUI_LIB, QT_WIDGETS_LIB and QT_NETWORK_LIB), so one compiled copy
# serves targets that link different Qt modules.

# The widget rooms: velquin_dialogs makes it; the Send Fax window, the cabinet and the window
# part reuse it (velquin_reuse_widget_headers).
set(VELQUIN_WIDGET_HEADERS
    <QApplication> <QCheckBox> <QComboBox> <QDialog> <QFile> <QFileInfo> <QGroupBox>
    <QHBoxLayout> <QLabel> <QLineEdit> <QList> <QMenu> <QObject> <QPushButton> <QString>
    <QStringList> <QTimer> <QVBoxLayout> <QWidget>)

function(velquin_reuse_widget_headers target)
    target_precompile_headers(${target} REUSE_FROM velquin_dialogs)
endfunction()

# The tests: GoogleTest and the Qt classes most of them use, made once by an object library of
# tests/support (velquin_testpch, and velquin_testpch_gui with the widgets) and reused by every
# test of velquin_add_test.
set(VELQUIN_TEST_HEADERS
    <gtest/gtest.h> <QByteArray> <QCoreApplication> <QDir> <QFile> <QFileInfo> <QList>
    <QObject> <QString> <QStringList> <QTemporaryDir> <QTimer>)
set(VELQUIN_GUI_TEST_HEADERS ${VELQUIN_TEST_HEADERS} <QApplication> <QComboBox> <QDialog> <QImage>
    <QLabel> <QLineEdit> <QPushButton> <QWidget>)
