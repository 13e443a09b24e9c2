#pragma once

// A main frame, view and panel standing in for the desktop's, and a
// dialog answerer that fills a dialog in and presses one of its buttons.

#include "app/MainFrame.h"
#include "app/MainView.h"
#include "app/ZELApp.h"
#include "platform/registry/Profile.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/TestEnvironment.h"

// Qt
#include <QAbstractButton>
#include <QDialog>
#include <QWidget>

// System
#include <functional>
#include <memory>

// Test
#include <gtest/gtest.h>

struct ViewDouble : IMainView
{
    int reloads = 0;
    int ItemCount(int) const override { return 0; }
    int SelectedCount(int) const override { return 0; }
    void UpdateContent(bool) override { ++reloads; }
};

struct PanelDouble : ILeftPanel
{
    int colourRuns = 0;
    int CurrentGallery() const override { return -1; }
    void ApplyColours() override { ++colourRuns; }
};

struct FrameDouble : IMainFrame
{
    QWidget widget;
    ViewDouble* view = nullptr;
    PanelDouble* panel = nullptr;
    int refreshes = 0;
    int delayedAFRuns = 0;
    QWidget* window() override { return &widget; }
    void UpdateTitle() override {}
    void ScheduleDelayedAF() override { ++delayedAFRuns; }
    void RefreshContent() override { ++refreshes; }
    IMainView* MainView() const override { return view; }
    ILeftPanel* LeftPanel() const override { return panel; }
};

// Answers every modal dialog of its type T: `fill` sets it up, then the
// button with the object name `button` is clicked; the answer is IDOK when
// that accepted the dialog. Other dialogs are cancelled.
template <typename T>
zel::ui::DialogHandler pressing(std::function<void(T&)> fill, const QString& button = QStringLiteral("1"))
{
    return [fill, button](QDialog& dialog) {
        T* typed = dynamic_cast<T*>(&dialog);
        if (!typed)
            return int(zel::ui::IDCANCEL);
        if (fill)
            fill(*typed);
        if (auto* b = dialog.findChild<QAbstractButton*>(button))
            b->click();
        return dialog.result() == QDialog::Accepted ? int(zel::ui::IDOK) : int(zel::ui::IDCANCEL);
    };
}

// The application object with the stand-in frame, on a fresh registry.
class AppFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        zel::test::TestEnvironment::freshRegistry();
        zel::profile::setApplication(QStringLiteral("VelmoraNet"), QStringLiteral("ZEL 2.3"));
        m_app = std::make_unique<CZELApp>();
        auto frame = std::make_unique<FrameDouble>();
        m_frame = frame.get();
        m_frame->view = &m_view;
        m_frame->panel = &m_panel;
        m_app->SetMainFrame(std::move(frame));
    }
    void TearDown() override { m_app.reset(); }

    ViewDouble m_view;
    PanelDouble m_panel;
    FrameDouble* m_frame = nullptr;
    std::unique_ptr<CZELApp> m_app;
};
