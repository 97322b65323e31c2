// The help topics the program asks for; each is a topic of "vlm.hlp".
#pragma once

// Holds the topic names as constants, so that each screen asks for help by one shared spelling.
// help_show compares them with the names in the help file without regard to case. The index cuts a
// name after HELP_NAME characters, so a longer constant would never match its topic. A topic added
// here belongs in HELP_TOPICS_USED as well, which lists them all.
inline constexpr char TOPIC_INFOMENU[] = "infomenu";
inline constexpr char TOPIC_CARDMENU[] = "cardmenu";
inline constexpr char TOPIC_RPTMENU[] = "rptmenu";
inline constexpr char TOPIC_OPTIONS[] = "options";
inline constexpr char TOPIC_ABRVMN[] = "abrvmn";
inline constexpr char TOPIC_ADDABRV[] = "addabrv";
inline constexpr char TOPIC_SETMN[] = "setmn";
inline constexpr char TOPIC_ADDSET[] = "addset";
inline constexpr char TOPIC_CRDMN[] = "crdmn";
inline constexpr char TOPIC_ADDCRD[] = "addcrd";
inline constexpr char TOPIC_CRDGO[] = "crdgo";
inline constexpr char TOPIC_NOLSPLIT[] = "nolsplit";
inline constexpr char TOPIC_ERASE[] = "erase";
inline constexpr char TOPIC_PLSRCH[] = "plsrch";
inline constexpr char TOPIC_RNGRPT[] = "rngrpt";
inline constexpr char TOPIC_ESTIMATE[] = "estimate";
// Both viewers ask for this topic on F1.
inline constexpr char TOPIC_VIEWTXT[] = "viewtxt";
inline constexpr char TOPIC_CRDDETL[] = "crddetl";  // the Details form of the card forms

// clang-format off
inline constexpr const char* HELP_TOPICS_USED[] = {
    TOPIC_INFOMENU, TOPIC_CARDMENU, TOPIC_RPTMENU, TOPIC_OPTIONS, TOPIC_ABRVMN,  TOPIC_ADDABRV,
    TOPIC_SETMN,    TOPIC_ADDSET,   TOPIC_CRDMN,   TOPIC_ADDCRD,  TOPIC_CRDGO,   TOPIC_NOLSPLIT,
    TOPIC_ERASE,    TOPIC_PLSRCH,   TOPIC_RNGRPT,  TOPIC_ESTIMATE, TOPIC_VIEWTXT, TOPIC_CRDDETL,
};
// clang-format on
