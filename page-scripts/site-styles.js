// Tidies well-known sites inside the window and styles the drag strip when the window has no title bar.
//
// Adds, at DOMContentLoaded, the content sheet "jorv-content-style" always (with the social site's
// rules only when the page has a #react-root by then), and with an immersive header the sheet
// "jorv-top-padding-style": room for the drag strip in those sites' headers under a Mac user
// agent, otherwise the drag strip's own rules alone. Rules keyed on a site's layout are
// written as full chains under that site's own containers, so a page that merely shares a container
// id or a utility class is left as it is. Publishes nothing.
(() => {
  "use strict";

  const CONTENT_STYLE_ID = "jorv-content-style";
  const TOP_PADDING_STYLE_ID = "jorv-top-padding-style";

  // Layout chains several rules share.
  const CENTRING = "#__next > div.PageWithSidebarLayout_centeringDiv___L9br";
  const ANNOUNCEMENT = "#__next > div.AnnouncementWrapper_container__Z51yh";
  const CHAT_FRAME = "#__next > div.overflow-hidden.w-full.h-full";
  const THREAD_FRAME = "#__next > div.relative.z-0.flex.h-full.w-full.overflow-hidden";
  const BODY_FRAME = "body > div.relative.flex.h-full.w-full.overflow-hidden.transition-colors.z-0";
  const PRIMARY = '#react-root [data-testid="primaryColumn"]';
  // The social site's own page, told from any other #react-root application by its primary column.
  const SOCIAL = '#react-root:has([data-testid="primaryColumn"])';
  const NAV = `${SOCIAL} header[role="banner"] nav[role="navigation"]`;
  const NAV_LABEL = `${NAV} > a[role="link"] > div > div:nth-child(2)`;
  const SWITCHER_EXTRA = '#react-root [data-testid="SideNav_AccountSwitcher_Button"] > div:not(:first-child)';
  const SEARCH_FORM = '#react-root [data-testid="sidebarColumn"] form[role="search"]';

  // The sidebar's search form, pinned to the top right on wide screens, widening while it has the focus.
  const searchFormCSS = (focusedWidth) => `
  ${SEARCH_FORM} {
    visibility: visible !important;
    position: fixed !important;
    top: 12px !important;
    right: 16px !important;
    left: auto !important;
    width: 182px !important;
  }
  ${SEARCH_FORM} input { width: 100% !important; }
  ${SEARCH_FORM}:focus-within { width: ${focusedWidth}px !important; backdrop-filter: blur(12px) !important; }
`;

  const contentCSS = `
.c-swiper-container, .download_entry, .lang, .copyright, .wwads-cn, .adsbygoogle, #masthead-ad,
#page #footer-wrapper, .drawing-board .toolbar .toolbar-action, #Bottom > div.content > div.inner,
#Rightbar .sep20:nth-of-type(5), #Rightbar > div.box:nth-child(4), #Main > div.box:nth-child(8) > div,
#Wrapper > div.sep20, #Main > div.box:nth-child(8), #app > header > div > div.menu,
#root > div > div.fixed.left-0.h-full > a:nth-of-type(3),
#app > div.layout > div.main-container > div.side-bar > li.divider,
#Rightbar > div:nth-child(6) > div.sidebar_compliance,
${CENTRING} > aside a[class*="followLink"], ${CENTRING} > aside [class*="downloadButton"],
${CENTRING} > aside a[class*="contactLink"],
.dc04ec1d .c7f51894 .a1e75851, .a7f3a288 .b91228e4, .efe408db .a24007f4 {
  display: none !important;
}
#app > header .right .avatar.logged-in { opacity: 0; transition: opacity 0.3s; }
#app > header .right .avatar.logged-in:hover { opacity: 1; }
html::-webkit-scrollbar { display: none !important; }
#__next .ChatPageSidebar_menuFooter__E1KTY, ${CENTRING} > aside > section[class*="menuSection"]:nth-of-type(6) {
  display: none;
}
${CHAT_FRAME} [data-message-author-role] .whitespace-pre-wrap { word-break: break-all; }
#__next .PageWithSidebarLayout_mainSection__i1yOg { width: 100%; max-width: 1000px; }
${CENTRING} > aside { min-width: 260px; }
${CHAT_FRAME}.relative.flex.z-0 main > .absolute.left-2.top-2 { margin-top: 20px; margin-left: 10px; }
.a7f3a288.f0d4f23d { padding-top: 34px; }
.ec92d1d3 { padding-top: 48px; }
:is(.chakra-ui-light, .chakra-ui-dark) #app > div > :is(h2.chakra-heading, div.chakra-stack),
.app-main .sidebar-mouse-in-out, .chakra-modal__content-container .chakra-modal__header > div > div,
${CENTRING} > section > header {
  padding-top: 10px;
}
#__next .overflow-hidden>.hidden.bg-gray-900 span.rounded-md.bg-yellow-200 { display: none; }
#__next .absolute .px-3.pt-2.pb-3.text-center { visibility: hidden; padding-bottom: 4px; }
#__next .h-full.w-full .text-center.text-xs.text-gray-600>span { visibility: hidden; height: 15px; }
#__next div.dark.flex-shrink-0.bg-gray-900 > div.w-\\[260px\\] nav { width: 100%; }
.panel.give_me .nav_view { top: 164px !important; }
#Wrapper { background-color: #F8F8F8 !important; background-image: none !important; }
#Top { border-bottom: none; }
#global > div.header-container.showSearchBoxOrHeaderFixed > header nav.dropdown-nav { display: none; }
${ANNOUNCEMENT} aside > section[class*="menuSection"]:nth-of-type(4),
${ANNOUNCEMENT} aside > section[class*="menuSection"]:nth-of-type(4) section {
  display: none;
}
#react-root [data-testid="placementTracking"] article, #react-root a[href*="quick_promote_web"],
#react-root a[role="link"][aria-label][href*="/lists"],
#react-root a[role="link"][aria-label][href*="/i/communitynotes"],
#react-root a[role="link"][aria-label][href*="/i/verified-orgs-signup"],
#react-root a[role="link"][aria-label="Communities"], #react-root a[role="link"][aria-label="Premium"],
#react-root a[role="link"][aria-label="SuperGrok"] {
  display: none !important;
}
#react-root [data-testid="DMDrawer"], #react-root [data-testid="GrokDrawer"],
#react-root [data-testid="chat-drawer-root"], #root > main > footer.justify-center.ease-in {
  visibility: hidden !important;
}
${CHAT_FRAME} > div.absolute.bottom-0 .text-center.text-xs {
  visibility: hidden !important;
  height: 0px !important;
}
${PRIMARY} > div > div { position: relative !important; }
#react-root [data-testid="sidebarColumn"] {
  visibility: hidden !important;
  width: 0 !important;
  margin: 0 !important;
  padding: 0 !important;
  z-index: 1 !important;
}
${PRIMARY} [aria-label="Grok"] div:has(> a) { max-width: 100% !important; }
@media (min-width: 1000px) {
  ${PRIMARY} { width: 700px !important; max-width: 700px !important; margin: 0 auto !important; }
  ${PRIMARY} > div:last-child, ${PRIMARY} > div:last-child > div { max-width: unset !important; }
  ${PRIMARY} [role="group"][id^="id__"] { margin-right: 81px !important; }
  ${SEARCH_FORM} > div:first-child { background-color: transparent !important; }
  ${PRIMARY} h2[role="heading"] { padding-top: 4px !important; }
  #react-root [data-testid="SideNav_AccountSwitcher_Button"] { bottom: 18px !important; left: 1px !important; }
}
@media (min-width: 1000px) and (max-width: 1264px) {
${searchFormCSS(280)}}
@media (min-width: 1265px) {
${searchFormCSS(374)}  #react-root [data-testid="sidebarColumn"] div[style*="left: -12px"] { left: unset !important; }
  #react-root [data-testid="sidebarColumn"] div[style*="left: -8px; width: 306px;"] {
    left: unset !important;
    width: 374px !important;
  }
  #react-root .searchFilters {
    visibility: visible !important;
    position: fixed;
    top: 12px;
    right: 16px;
    width: 240px;
  }
  #react-root .searchFilters > div:first-child { display: none; }
}
@media (min-width: 1280px) {
  #__next :is(div.text-base, form).xl\\:max-w-3xl { max-width: 48rem; }
}
#__next .prose ol li p { margin: 0; display: inline; }
.AppHeader .AppHeader-globalBar.js-global-bar { padding-top: 35px; }
.header-overlay .header-logged-out { margin-top: 15px; }
.w-full #stage-slideover-sidebar { padding-top: 16px; }
.w-full #thread #page-header { padding-top: 36px; }
`;

  // The social site's own rules: its #react-root is told by what it holds, and a :has() on an
  // ancestor makes the engine check every element a page adds or removes, on every page (a
  // live preview re-rendering thousands of them per key pays for it). So they go only to a page
  // that has a #react-root when it is parsed, as that site's page does.
  const socialCSS = `
@media (min-width: 1000px) {
  ${SOCIAL} main[role="main"] { align-items: center !important; overflow-x: clip !important; }
  ${SOCIAL} header[role="banner"] { position: fixed !important; left: 0 !important; }
  ${SOCIAL} header[role="banner"] > div > div {
    justify-content: center !important;
    padding-top: 0;
    overflow-x: hidden;
  }
  ${NAV_LABEL}, ${SWITCHER_EXTRA} {
    display: inline-block !important;
    opacity: 0 !important;
    transition: opacity 0.5s cubic-bezier(0.2, 0.8, 0.2, 1);
  }
  ${NAV}:hover > a[role="link"] > div > div:nth-child(2),
  #react-root [data-testid="SideNav_AccountSwitcher_Button"]:hover > div:not(:first-child) {
    opacity: 1 !important;
  }
  ${NAV}:hover > a[role="link"] > div { backdrop-filter: blur(12px) !important; }
  ${NAV} > a[role="link"] { position: relative; }
  ${NAV} > a[role="link"]::before {
    content: "";
    position: absolute;
    top: 0;
    bottom: 0;
    left: 0;
    right: -40px;
  }
  #react-root [data-testid="SideNav_NewTweet_Button"], ${NAV} [aria-label="Twitter Blue"] { display: none; }
}
`;

  // The 20-pixel strip at the top by which a window without a title bar is dragged.
  const dragStripCSS = `
#jorv-top-dom:active { cursor: grabbing; cursor: -webkit-grabbing; }
#jorv-top-dom {
  position: fixed;
  background: transparent;
  top: 0;
  width: 100%;
  height: 20px;
  cursor: grab;
  -webkit-app-region: drag;
  user-select: none;
  -webkit-user-select: none;
  z-index: 99999;
}
`;

  // Room for the drag strip in the headers and side bars of sites that draw up to the window's top.
  const topPaddingCSS = `
#layout > ytmusic-nav-bar { padding-top: 20px; }
.columns .column #header, .main > div > div.panel.give_me > div.header { padding-top: 30px; }
ytd-masthead>#container.style-scope.ytd-masthead { padding-top: 12px; }
#__next header.HeaderBar_header__jn5ju { padding-top: 16px; }
#root > .excalidraw-app> .excalidraw-container .App-menu.App-menu_top { margin-top: 15px; }
.geist-page nav.dashboard_nav__PRmJv,
#app > div.layout > div.header-container.showSearchBoxOrHeaderFixed > header > a {
  padding-top: 10px;
}
.geist-page .submenu button { margin-top: 24px; }
.container-with-note #home, .container-with-note #switcher { top: 30px; }
#__next .overflow-hidden>.overflow-x-hidden .scrollbar-trigger > nav { padding-top: 12px; }
${THREAD_FRAME} #page-header > div > button:first-of-type { margin-left: 60px; margin-right: -10px; }
${THREAD_FRAME} nav a[data-sidebar-item], ${THREAD_FRAME} nav [data-testid="sidebar-link"],
${THREAD_FRAME} > div.fixed.bottom-0.right-0 > div.flex.gap-2 {
  display: none;
}
#__next div.text-center.text-xs.text-token-text-secondary { visibility: hidden; }
#__next>div>div>.flex.h-screen.w-full.flex-col.items-center { padding-top: 20px; }
.h-dvh.flex-grow .bg-gradient-to-b.from-background.via-background { padding-top: 40px; }
${BODY_FRAME} > div.flex-shrink-0 nav > div.flex.items-center.justify-between:first-child { padding-top: 25px; }
${BODY_FRAME} main #thread div.absolute.top-0.w-full { padding-top: 35px; }
#__next .sticky.left-0.right-0.top-0.z-20.bg-black { padding-top: 0px; }
#notion-app .notion-sidebar, #notion-app .notion-topbar { padding-top: 20px; box-sizing: content-box; }
#header-area > div > .css-gtiexd > div:nth-child(1) > div, #header-area .logoIcon .user-info { padding-top: 20px; }
${THREAD_FRAME} > div.flex-shrink-0 nav, ${THREAD_FRAME} main { padding-top: 6px; }
${ANNOUNCEMENT} aside > header { padding-left: 84px; padding-top: 10px; }
#page .main_header, .cb-layout-basic--navbar, #app .splitpanes.splitpanes--horizontal.no-splitter header,
.fui-FluentProvider .fui-Button[data-testid="HomeButton"], ${CENTRING} > aside .ChatPageSidebar_logo__9PIXq {
  padding-top: 20px;
}
#tabs-sidebar--tabpanel-0 > div > div:first-child { padding-top: 15px; }
#tabs-sidebar--tabpanel-1 > div { padding-top: 30px; }
#tabs-sidebar--tabpanel-2 > div > h2 { padding-top: 20px; height: 70px; }
.lark > .dashboard-sidebar, .lark > .dashboard-sidebar .sidebar-user-info,
.lark > .dashboard-sidebar .index-module_wrapper_F-Wbq {
  padding-top: 15px;
}
#app-root .mat-mdc-tooltip-trigger.main-menu-button.mdc-icon-button { margin-top: 15px; }
.lark > .main-wrapper [data-testid="aside"] { top: 15px; }
#global > div.header-container > .mask-paper { padding-top: 20px; }
#background.ytd-masthead { height: 68px; }
.wrap.h1body-exist.max-container > div.menu-tocs > div.menu-btn { top: 28px; }
.flex.w-full.h-full.overflow-hidden { padding-top: 20px; }
.text-sidebar-foreground .bg-sidebar { padding-top: 30px; }
${dragStripCSS}
@media (max-width: 767px) {
  #__next main > div.sticky.top-0, #__next div.h-32.md\\:h-48 { padding-top: 20px; height: 0px; }
}
`;

  const topPaddingCSSForPlatform = (isMac) => (isMac ? topPaddingCSS : dragStripCSS);

  // Taken now, before the page's scripts could replace them.
  const injector = window.__JORV_INJECT_STYLE__;
  const immersiveHeader = window.hasImmersiveHeader;

  function injectStyle(css, id) {
    if (typeof injector === "function") {
      injector(css, id);
      return;
    }
    const doc = window.document;
    if (doc.getElementById(id)) return;
    const style = doc.createElement("style");
    style.id = id;
    style.textContent = css;
    (doc.head || doc.documentElement).appendChild(style);
  }

  function addSiteStyles() {
    const socialSite = window.document.getElementById("react-root") !== null;
    injectStyle(socialSite ? contentCSS + socialCSS : contentCSS, CONTENT_STYLE_ID);
    const isMac = /mac/i.test(window.navigator.userAgent);
    if (typeof immersiveHeader === "function" && immersiveHeader(window.jorvConfig) === true) {
      injectStyle(topPaddingCSSForPlatform(isMac), TOP_PADDING_STYLE_ID);
    }
  }

  window.addEventListener("DOMContentLoaded", () => {
    try {
      addSiteStyles();
    } catch (error) {
      window.console.error("[Jorv] Site styles failed:", error);
    }
  });
})();
