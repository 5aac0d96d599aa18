// The menu bar: the shell's value model and default bar, the program's changes to it, and what its
// clicks do.
#include <gtest/gtest.h>

#include "program_after_setup.hpp"
#include "src/menu/menu_event.hpp"
#include "src/menu/program_menu.hpp"
#include "src/menu/quit_item.hpp"

namespace glintmere {
namespace {

using shell::Accelerator;
using shell::MenuBar;
using shell::MenuItem;
using shell::PredefinedKind;
using testing::parsed;
using testing::Program;

// One line per item, so a whole menu compares as a list of texts: "About Glintmere", "-" for a
// separator, "[settings] Settings… (1+,)" for a custom item (id, text, modifiers + key), "View >" for a
// submenu.
std::string describe(const MenuItem& item) {
  if (std::holds_alternative<shell::Separator>(item.value)) return "-";
  if (const auto* custom = std::get_if<shell::CustomItem>(&item.value)) {
    std::string out = "[" + custom->id + "] " + custom->text;
    if (custom->accelerator)
      out += " (" + std::to_string(custom->accelerator->modifiers) + "+" + custom->accelerator->key + ")";
    if (!custom->enabled) out += " disabled";
    return out;
  }
  if (const auto* sub = std::get_if<shell::Submenu>(&item.value)) return sub->text + " >";
  return std::get<shell::PredefinedItem>(item.value).text;
}

std::vector<std::string> describe(const std::vector<MenuItem>& items) {
  std::vector<std::string> out;
  for (const auto& item : items) out.push_back(describe(item));
  return out;
}

const std::vector<MenuItem>& items_of(const MenuBar& bar, std::size_t position) {
  return std::get<shell::Submenu>(bar.items.at(position).value).items;
}

// ---- The shell's model ----

TEST(Accelerator, ReadsWhatProgramsWrite) {
  using shell::kAlt;
  using shell::kPrimary;
  using shell::kShift;
  using shell::kSuper;
  struct Case {
    const char* text;
    std::optional<Accelerator> expected;
  };
  const Case cases[] = {
      {"CmdOrCtrl+Q", Accelerator{kPrimary, "q"}},
      {"CmdOrCtrl+,", Accelerator{kPrimary, ","}},
      {"CommandOrControl+R", Accelerator{kPrimary, "r"}},
      {"cmdorctrl+shift+r", Accelerator{kPrimary | kShift, "r"}},
      {"Ctrl+Shift+F5", Accelerator{kPrimary | kShift, "F5"}},
      {"Alt+Enter", Accelerator{kAlt, "Enter"}},
      {"Option+Return", Accelerator{kAlt, "Enter"}},
      {"Super+Space", Accelerator{kSuper, "Space"}},
      {"F11", Accelerator{0, "F11"}},
      {"f24", Accelerator{0, "F24"}},
      {"Ctrl++", Accelerator{kPrimary, "+"}},
      {"Ctrl+Plus", Accelerator{kPrimary, "+"}},
      {"+", Accelerator{0, "+"}},
      {"Ctrl+Ctrl+W", Accelerator{kPrimary, "w"}},
      {"", std::nullopt},
      {"Ctrl", std::nullopt},
      {"Ctrl+", std::nullopt},
      {"Ctrl+Q+W", std::nullopt},
      {"Q+Ctrl", std::nullopt},
      {"Hyper+Q", std::nullopt},
      {"Ctrl+Nothing", std::nullopt},
      {"F0", std::nullopt},
      {"F25", std::nullopt},
      {"F05", std::nullopt},
      {"Ctrl+\xc3\xa9", std::nullopt},
      {"Ctrl+ ", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(shell::parse_accelerator(c.text), c.expected) << '"' << c.text << '"';
}

TEST(MenuModel, ItemsAndTheirErrors) {
  auto item = shell::custom_item("reload", "Reload", true, "CmdOrCtrl+R");
  ASSERT_TRUE(item);
  EXPECT_EQ(describe(*item), "[reload] Reload (1+r)");
  // An accelerator the shell cannot read leaves the item without one; an item without an id is refused.
  auto unreadable = shell::custom_item("x", "X", false, "Ctrl+Bogus");
  ASSERT_TRUE(unreadable);
  EXPECT_EQ(describe(*unreadable), "[x] X disabled");
  EXPECT_FALSE(shell::custom_item("", "No id", true));
  EXPECT_FALSE(shell::submenu("", true, {}));

  std::vector<MenuItem> items;
  ASSERT_TRUE(shell::insert_item(items, shell::separator(), 0));
  ASSERT_TRUE(shell::insert_item(items, *item, 1));  // at the size: appended
  ASSERT_TRUE(shell::insert_item(items, shell::predefined_item(PredefinedKind::Copy, "Copy"), 0));
  EXPECT_EQ(describe(items), (std::vector<std::string>{"Copy", "-", "[reload] Reload (1+r)"}));
  auto beyond = shell::insert_item(items, shell::separator(), 4);
  ASSERT_FALSE(beyond);
  EXPECT_EQ(beyond.error(), "cannot insert at position 4 of a menu of 3 items");
  auto removed = shell::remove_item(items, 1);
  ASSERT_TRUE(removed);
  EXPECT_EQ(describe(*removed), "-");
  EXPECT_EQ(describe(items), (std::vector<std::string>{"Copy", "[reload] Reload (1+r)"}));
  auto missing = shell::remove_item(items, 2);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "no item at position 2 of a menu of 2 items");

  MenuBar bar;
  bar.items.push_back(*item);
  EXPECT_EQ(shell::submenu_at(bar, 0).error(), "the item at position 0 is not a submenu");
  EXPECT_EQ(shell::submenu_at(bar, 1).error(), "the menu bar has no item at position 1");
}

TEST(MenuModel, StandardMenuBar) {
  const MenuBar bar = shell::standard_menu_bar("Glintmere");
  EXPECT_EQ(describe(bar.items), (std::vector<std::string>{"Glintmere >", "Edit >", "View >", "Window >"}));
  EXPECT_EQ(describe(items_of(bar, 0)),
            (std::vector<std::string>{"About Glintmere", "-", "Services", "-", "Hide Glintmere", "Hide Others", "-",
                                      "Quit Glintmere"}));
  EXPECT_EQ(describe(items_of(bar, 1)),
            (std::vector<std::string>{"Undo", "Redo", "-", "Cut", "Copy", "Paste", "Select All"}));
  EXPECT_EQ(describe(items_of(bar, 2)), (std::vector<std::string>{"Toggle Full Screen"}));
  EXPECT_EQ(describe(items_of(bar, 3)), (std::vector<std::string>{"Minimize", "Maximize", "-", "Close Window"}));
  // Every item of the default bar is a standard one, which the shell performs itself.
  const auto& quit = std::get<shell::PredefinedItem>(items_of(bar, 0)[7].value);
  EXPECT_EQ(quit.kind, PredefinedKind::Quit);
  EXPECT_EQ(shell::standard_accelerator(PredefinedKind::Quit), (Accelerator{shell::kPrimary, "q"}));
  EXPECT_EQ(shell::standard_accelerator(PredefinedKind::Copy), std::nullopt);
}

// ---- The quit item ----

TEST(QuitItem, FindsTheFirstStandardQuit) {
  using K = PredefinedKind;
  auto standard = [](const char* text) { return shell::predefined_item(K::Quit, text); };
  auto custom = [](const char* text) { return *shell::custom_item("mine", text, true); };
  struct Case {
    std::vector<MenuItem> items;
    std::optional<QuitItemPlace> expected;
  };
  const Case cases[] = {
      {items_of(shell::standard_menu_bar("Glintmere"), 0), QuitItemPlace{7, "Quit Glintmere"}},
      {{standard("Quit")}, QuitItemPlace{0, "Quit"}},
      {{shell::separator(), standard("Qui"), standard("Quitter"), standard("Quit B")}, QuitItemPlace{2, "Quitter"}},
      // Only standard items count, and "Quit" must be their first four bytes, in that case.
      {{custom("Quit Glintmere"), standard("quit"), standard(" Quit"), standard("QUIT")}, std::nullopt},
      // The kind does not matter, the text does.
      {{shell::predefined_item(K::About, "Quit-ish About")}, QuitItemPlace{0, "Quit-ish About"}},
      {{}, std::nullopt},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(find_quit_item(cases[i].items), cases[i].expected) << "case " << i;
}

TEST(QuitItem, IsTheProgramsOwn) {
  auto item = make_quit_item("Quit Glintmere");
  ASSERT_TRUE(item);
  EXPECT_EQ(std::get<shell::CustomItem>(item->value),
            (shell::CustomItem{"quit", "Quit Glintmere", true, Accelerator{shell::kPrimary, "q"}}));
}

// ---- The program's changes ----

TEST(ProgramMenu, ChangesTheStandardBar) {
  auto bar = add_program_items(shell::standard_menu_bar("Glintmere"));
  ASSERT_TRUE(bar) << bar.error();
  EXPECT_EQ(describe(bar->items), (std::vector<std::string>{"Glintmere >", "Edit >", "View >", "Window >"}));
  EXPECT_EQ(describe(items_of(*bar, 0)),
            (std::vector<std::string>{"About Glintmere", "[check-for-updates] Check for Updates\u2026", "-",
                                      "[settings] Settings\u2026 (1+,)", "-", "Services", "-", "Hide Glintmere",
                                      "Hide Others", "-", "[quit] Quit Glintmere (1+q)"}));
  EXPECT_EQ(describe(items_of(*bar, 2)), (std::vector<std::string>{"[reload] Reload (1+r)", "Toggle Full Screen"}));
  // The others stay as they were.
  const MenuBar standard = shell::standard_menu_bar("Glintmere");
  EXPECT_EQ(items_of(*bar, 1), items_of(standard, 1));
  EXPECT_EQ(items_of(*bar, 3), items_of(standard, 3));
}

MenuItem sub(const char* text, std::vector<MenuItem> items) { return *shell::submenu(text, true, std::move(items)); }

TEST(ProgramMenu, WithoutAStandardQuitItemAddsNoQuitItem) {
  MenuBar bar{{sub("App", {shell::predefined_item(PredefinedKind::About, "About"), shell::separator(),
                           shell::predefined_item(PredefinedKind::Hide, "Hide"),
                           *shell::custom_item("quit-app", "Quit App", true)}),
               sub("View", {})}};
  auto changed = add_program_items(bar);
  ASSERT_TRUE(changed) << changed.error();
  EXPECT_EQ(describe(items_of(*changed, 0)),
            (std::vector<std::string>{"About", "[check-for-updates] Check for Updates\u2026", "-",
                                      "[settings] Settings\u2026 (1+,)", "-", "Hide", "[quit-app] Quit App"}));
  EXPECT_EQ(describe(items_of(*changed, 1)), (std::vector<std::string>{"[reload] Reload (1+r)"}));
}

TEST(ProgramMenu, ReloadGoesIntoTheFirstViewOrANewOne) {
  // No View menu: a new one, holding only Reload, at the end.
  MenuBar no_view{{sub("App", {shell::predefined_item(PredefinedKind::About, "About"), shell::separator()}),
                   sub("Edit", {}), *shell::custom_item("view", "View", true)}};
  auto changed = add_program_items(no_view);
  ASSERT_TRUE(changed) << changed.error();
  EXPECT_EQ(describe(changed->items), (std::vector<std::string>{"App >", "Edit >", "[view] View", "View >"}));
  EXPECT_EQ(describe(items_of(*changed, 3)), (std::vector<std::string>{"[reload] Reload (1+r)"}));

  // Two View menus: the first gets it. "view" is not "View".
  MenuBar two{{sub("App", {shell::predefined_item(PredefinedKind::About, "About"), shell::separator()}),
               sub("view", {}), sub("View", {shell::separator()}), sub("View", {})}};
  changed = add_program_items(two);
  ASSERT_TRUE(changed) << changed.error();
  EXPECT_EQ(describe(changed->items), (std::vector<std::string>{"App >", "view >", "View >", "View >"}));
  EXPECT_TRUE(items_of(*changed, 1).empty());
  EXPECT_EQ(describe(items_of(*changed, 2)), (std::vector<std::string>{"[reload] Reload (1+r)", "-"}));
  EXPECT_TRUE(items_of(*changed, 3).empty());
}

TEST(ProgramMenu, LeavesAnApplicationMenuAloneWhenThereIsNone) {
  MenuBar bar{{*shell::custom_item("first", "First", true), sub("View", {})}};
  auto changed = add_program_items(bar);
  ASSERT_TRUE(changed) << changed.error();
  EXPECT_EQ(describe(changed->items), (std::vector<std::string>{"[first] First", "View >"}));
  EXPECT_EQ(describe(items_of(*changed, 1)), (std::vector<std::string>{"[reload] Reload (1+r)"}));

  auto from_nothing = add_program_items(MenuBar{});
  ASSERT_TRUE(from_nothing) << from_nothing.error();
  EXPECT_EQ(describe(from_nothing->items), (std::vector<std::string>{"View >"}));
}

TEST(ProgramMenu, AFailingInsertEndsTheChanges) {
  // An application menu too short for position 3: Check for Updates… fits at 1, Settings… does not.
  auto short_menu = add_program_items(MenuBar{{sub("App", {shell::predefined_item(PredefinedKind::About, "About")})}});
  ASSERT_FALSE(short_menu);
  EXPECT_EQ(short_menu.error(), "cannot insert at position 3 of a menu of 2 items");
  // An empty one fails at once.
  auto empty = add_program_items(MenuBar{{sub("App", {})}});
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), "cannot insert at position 1 of a menu of 0 items");
}

// ---- Installed by the setup hook ----

TEST(SetupMenu, IsSetAfterWindowMainWithItsHandler) {
  Program p;
  ASSERT_TRUE(p.setup_result) << p.setup_result.error();
  ASSERT_TRUE(p.backend->menu);
  EXPECT_EQ(*p.backend->menu, *add_program_items(shell::standard_menu_bar("Glintmere")));
  p.backend->click_menu("quit");
  EXPECT_EQ(p.backend->exit_requests, std::vector<int>{0});
}

TEST(SetupMenu, MenuErrorsEndStartUp) {
  struct Case {
    const char* name;
    std::function<void(shell::testing::TestBackend&)> arrange;
    const char* error;
  };
  const Case cases[] = {
      {"default bar", [](auto& b) { b.fail_default_menu = "no menu bar here"; }, "no menu bar here"},
      {"set", [](auto& b) { b.fail_set_menu = "the menu bar could not be set"; }, "the menu bar could not be set"},
      {"insert",
       [](auto& b) {
         b.default_menu = MenuBar{{sub("App", {shell::predefined_item(PredefinedKind::About, "About")})}};
       },
       "cannot insert at position 3 of a menu of 2 items"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Program p(true, c.arrange);
    ASSERT_FALSE(p.setup_result);
    EXPECT_EQ(p.setup_result.error(), c.error);
    EXPECT_FALSE(p.backend->menu);
    // No handler went in either.
    p.backend->click_menu("quit");
    EXPECT_TRUE(p.backend->exit_requests.empty());
  }
}

TEST(SetupMenu, NoMenuWhenWindowMainFails) {
  Program p(true, [](auto& b) { b.fail_op[shell::WindowOp::Show] = "cannot show"; });
  ASSERT_FALSE(p.setup_result);
  EXPECT_EQ(p.setup_result.error(), "cannot show");
  EXPECT_FALSE(p.backend->menu);
}

// ---- Clicks ----

struct MenuClicks : ::testing::Test {
  Program p;
  shell::testing::WindowRecord& main() { return p.backend->windows.at("main"); }

  void SetUp() override {
    ASSERT_TRUE(p.setup_result) << p.setup_result.error();
    // Out of sight, as after closing it: the items that bring it back must show it.
    ASSERT_TRUE(p.handle().get_window("main")->hide());
    ASSERT_TRUE(p.handle().hide());
    main().ops.clear();
  }
  void show_page(const char* url) { p.backend->set_page("main", url); }
  bool brought_forward() { return main().visible && main().focused && !p.backend->app_hidden; }
  void set_quitting() {
    auto* quitting = p.handle().try_state<Quitting>();
    std::lock_guard lock(quitting->quitting_lock);
    quitting->phase = QuitPhase::AskedPage;
  }
};

TEST_F(MenuClicks, OpenBringsTheWindowForward) {
  p.backend->click_menu("open");
  EXPECT_TRUE(brought_forward());
  EXPECT_TRUE(main().navigations.empty());
  EXPECT_TRUE(p.backend->exit_requests.empty());
}

TEST_F(MenuClicks, QuitAsksForAnExitOnly) {
  p.backend->click_menu("quit");
  EXPECT_EQ(p.backend->exit_requests, std::vector<int>{0});
  EXPECT_FALSE(main().visible);
  EXPECT_TRUE(p.backend->app_hidden);
}

TEST_F(MenuClicks, SettingsOnAnAppPageAsksThePage) {
  for (const char* page : {"https://mail.example.com/", "https://mail.example.com/inbox?x=1", "https://mail.example.com/settings",
                           "https://mail.example.com/api"}) {
    SCOPED_TRACE(page);
    show_page(page);
    main().evaluated.clear();
    p.backend->click_menu("settings");
    EXPECT_EQ(main().evaluated,
              std::vector<std::string>{
                  "if (window.dispatchEvent(new CustomEvent('glintmere:open-settings', { cancelable: true })) && "
                  "location.pathname !== '/settings') location.assign('/settings')"});
    EXPECT_TRUE(main().navigations.empty());
    EXPECT_TRUE(brought_forward());
  }
  // An evaluation error changes nothing else.
  p.backend->fail_eval = "the page is gone";
  p.backend->click_menu("settings");
  EXPECT_TRUE(main().navigations.empty());
}

TEST_F(MenuClicks, SettingsElsewhereGoesToTheSettingsPage) {
  for (const char* page : {"glintmere://localhost/index.html", "https://accounts.example.com/signin",
                           "https://mail.example.com/api/health", "https://example.org/", ""}) {
    SCOPED_TRACE(page);
    show_page(page);
    main().navigations.clear();
    p.backend->click_menu("settings");
    EXPECT_EQ(main().navigations, std::vector<std::string>{"https://mail.example.com/settings"});
    EXPECT_TRUE(main().evaluated.empty());
    EXPECT_TRUE(brought_forward());
  }
}

TEST_F(MenuClicks, ReloadReloadsAppAndBuiltInPagesAndGoesHomeOtherwise) {
  struct Case {
    const char* page;
    const char* target;
  };
  const Case cases[] = {
      {"https://mail.example.com/inbox?folder=2#m", "https://mail.example.com/inbox?folder=2#m"},
      {"glintmere://localhost/index.html", "glintmere://localhost/index.html"},
      {"http://localhost:9000/page", "http://localhost:9000/page"},
      {"https://accounts.example.com/signin", "https://mail.example.com/"},
      {"https://mail.example.com/api/health", "https://mail.example.com/"},
      {"https://example.org/", "https://mail.example.com/"},
      {"", "https://mail.example.com/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page);
    show_page(c.page);
    main().navigations.clear();
    p.backend->click_menu("reload");
    EXPECT_EQ(main().navigations, std::vector<std::string>{c.target});
    EXPECT_TRUE(brought_forward());
  }
}

TEST_F(MenuClicks, WithoutWindowMainOnlyTheAppComesForward) {
  p.backend->windows.erase("main");
  for (const char* id : {"settings", "reload"}) {
    p.handle().hide().value();
    p.backend->click_menu(id);
    EXPECT_FALSE(p.backend->app_hidden) << id;
  }
}

TEST_F(MenuClicks, CheckForUpdatesAndUnknownIdsTouchNothing) {
  show_page("https://mail.example.com/");
  for (const char* id : {"check-for-updates", "Settings", "reload ", "", "about"}) {
    p.backend->click_menu(id);
    EXPECT_TRUE(main().navigations.empty()) << id;
    EXPECT_TRUE(main().evaluated.empty()) << id;
    EXPECT_TRUE(main().ops.empty()) << id;
    EXPECT_TRUE(p.backend->app_hidden) << id;
    EXPECT_TRUE(p.backend->exit_requests.empty()) << id;
  }
}

TEST_F(MenuClicks, WhileQuittingOnlyQuitActs) {
  set_quitting();
  show_page("https://mail.example.com/inbox");
  for (const char* id : {"open", "settings", "reload", "check-for-updates"}) {
    p.backend->click_menu(id);
    EXPECT_TRUE(main().navigations.empty()) << id;
    EXPECT_TRUE(main().evaluated.empty()) << id;
    EXPECT_FALSE(main().visible) << id;
    EXPECT_TRUE(p.backend->app_hidden) << id;
  }
  EXPECT_TRUE(p.backend->exit_requests.empty());
  p.backend->click_menu("quit");
  EXPECT_EQ(p.backend->exit_requests, std::vector<int>{0});
}

TEST(MenuTargets, SettingsPageAndReloadTarget) {
  EXPECT_EQ(settings_page(parsed("https://mail.example.com")), "https://mail.example.com/settings");
  EXPECT_EQ(settings_page(parsed("http://127.0.0.1:47801")), "http://127.0.0.1:47801/settings");
  EXPECT_EQ(reload_target(std::unexpected(std::string("window not found")), parsed("https://mail.example.com")),
            "https://mail.example.com/");
}

}  // namespace
}  // namespace glintmere
