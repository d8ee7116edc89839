#pragma once

#include <vector>

// The client's own words on its screens, language by language, as a user of that language reads
// them; the tests that open those screens take one row at a time. The Chinese rows are the words the
// client has always shown there.
struct LanguageTexts {
    const char* language;       // the language setting ("en", "zh_TW")
    const char* replyingToSam;  // the reply bar above the composer
    const char* threeMembers;   // the member sheet's title over three members
    const char* owner;          // the member sheet's role chips
    const char* admin;
    const char* dec17At1403;    // a message of 17 December at 14:03, less than a year old
    const char* march1st2025;   // a message of 1 March 2025, more than a year old
    const char* unknownError;   // a failed send's details when the core gave no reason
    const char* internalError;  // a call the client could not hand to the core: "library gone"
    const char* noSignature;    // the details of a message without a signature
    const char* blocked;        // the chat of a blocked friend, in place of the composer
    const char* noticeTitle;    // a system message's notice
};

inline const std::vector<LanguageTexts>& textsByLanguage() {
    static const std::vector<LanguageTexts> rows = {
        {"en", "Replying to Sam", "Group Members (3)", "Owner", "Admin", "Dec 17 14:03", "Mar 1, 2025",
         "Unknown error", "Internal error: library gone", "—  (This message has no signature)",
         "You have blocked them", "Notice"},
        {"es", "Respondiendo a Sam", "Miembros del grupo (3)", "Propietario", "Administrador",
         "17 de dic 14:03", "1 de mar de 2025", "Error desconocido", "Error interno: library gone",
         "—  (Este mensaje no tiene firma)", "Has bloqueado a esta persona", "Aviso"},
        {"ja", "Sam に返信", "グループメンバー (3)", "オーナー", "管理者", "12月17日 14:03", "2025年3月1日",
         "不明なエラー", "内部エラー: library gone", "—  （このメッセージには署名がありません）",
         "相手をブロックしています", "お知らせ"},
        {"ko", "Sam님에게 답장", "그룹 멤버 (3)", "소유자", "관리자", "12월 17일 14:03", "2025년 3월 1일",
         "알 수 없는 오류", "내부 오류: library gone", "—  (이 메시지에는 서명이 없습니다)",
         "상대방을 차단했습니다", "알림"},
        {"zh", "回复 Sam", "群成员 (3)", "群主", "管理员", "12月17日 14:03", "2025年3月1日", "未知错误",
         "系统内部错误: library gone", "—  （此消息无签名）", "你已经拉黑对方", "提示"},
        {"zh_TW", "回覆 Sam", "群成員 (3)", "群主", "管理員", "12月17日 14:03", "2025年3月1日", "未知錯誤",
         "系統內部錯誤: library gone", "—  （此消息無簽名）", "你已經拉黑對方", "提示"},
    };
    return rows;
}
