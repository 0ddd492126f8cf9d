// The forms of counted texts for the plural categories a language has beyond "one" and the
// general text ("zero", "two", "few", "many" of Intl.PluralRules). Arabic takes the dual for 2
// (its numeral left out), the plural for 3–10, the accusative singular for 11–99 and the
// singular for 100 and over, whose form the general text keeps; the endings of 101–110,
// 1,011–1,099 and so on follow the same categories. Uyghur and Turkish nouns keep one form
// after a number, so their "one" and general texts are enough.
import type { LangCode } from './index';
import type { CountedKey } from './extra';

export type CountForms = Partial<Record<Intl.LDMLPluralRule, string>>;

export const COUNT_FORMS: Record<LangCode, Partial<Record<CountedKey, CountForms>>> = {
  en: {},
  ug: {},
  tr: {},
  ar: {
    'common.items': { two: 'عنصران', few: '{n} عناصر', many: '{n} عنصرًا' },
    'common.files': { two: 'ملفان', few: '{n} ملفات', many: '{n} ملفًا' },
    'common.minutes': { one: 'دقيقة واحدة', two: 'دقيقتان', few: '{n} دقائق' },
    'cleaner.doneDetail': { zero: 'لم يُحذف أي ملف', two: 'تم حذف ملفين', few: 'تم حذف {n} ملفات', many: 'تم حذف {n} ملفًا' },
    'cleaner.doneSkipped': {
      two: 'تم تخطي ملفين لأنهما قيد الاستخدام',
      few: 'تم تخطي {n} ملفات لأنها قيد الاستخدام',
      many: 'تم تخطي {n} ملفًا لأنها قيد الاستخدام',
    },
    'cleaner.doneRegistry': {
      two: 'تم حذف إدخالين من السجل (مع نسخة احتياطية)',
      few: 'تم حذف {n} إدخالات من السجل (مع نسخة احتياطية)',
      many: 'تم حذف {n} إدخالًا من السجل (مع نسخة احتياطية)',
    },
    'duplicates.summary': {
      two: 'مجموعتان مكررتان · يمكن تحرير {size}',
      few: '{groups} مجموعات مكررة · يمكن تحرير {size}',
    },
    'duplicates.copies': { two: 'نسختان', few: '{n} نسخ' },
    'duplicates.deleted': {
      two: 'تم نقل ملفين ({size}) إلى سلة المحذوفات',
      few: 'تم نقل {n} ملفات ({size}) إلى سلة المحذوفات',
      many: 'تم نقل {n} ملفًا ({size}) إلى سلة المحذوفات',
    },
    'confirm.dupTitle': { two: 'حذف ملفين؟', few: 'حذف {n} ملفات؟', many: 'حذف {n} ملفًا؟' },
    'confirm.noRecycle': { two: 'اثنان من هذه الملفات على محرك أقراص بلا سلة محذوفات (USB أو شبكة). سيُحذفان نهائيًا.' },
    'optimizer.startupSummary': {
      one: '{n} من برنامج واحد يبدأ مع Windows',
      two: '{n} من برنامجين تبدأ مع Windows',
      few: '{n} من {total} برامج تبدأ مع Windows',
      many: '{n} من {total} برنامجًا تبدأ مع Windows',
    },
    'settings.rulesDesc': { two: 'Winapp2 {v} · قاعدتان', few: 'Winapp2 {v} · {n} قواعد', many: 'Winapp2 {v} · {n} قاعدةً' },
    'extra.dupForGood': { two: 'تم حذف ملفين نهائيًا', few: 'تم حذف {n} ملفات نهائيًا', many: 'تم حذف {n} ملفًا نهائيًا' },
    'extra.entries': { two: 'إدخالان', few: '{n} إدخالات', many: '{n} إدخالًا' },
    'extra.junkFiles': { two: 'ملفان غير ضروريين', few: '{n} ملفات غير ضرورية', many: '{n} ملفًا غير ضروري' },
    'extra.privacyTraces': { two: 'أثران للخصوصية', few: '{n} آثار للخصوصية', many: '{n} أثرًا للخصوصية' },
    'extra.binLeft': {
      two: 'بقي عنصران ({size}) في سلة المحذوفات: {why}',
      few: 'بقيت {n} عناصر ({size}) في سلة المحذوفات: {why}',
      many: 'بقي {n} عنصرًا ({size}) في سلة المحذوفات: {why}',
    },
    'extra.binDenied': { two: 'تم رفض الوصول (عنصران محميان).' },
    'extra.binInUse': { two: 'إنهما قيد الاستخدام من برنامج آخر.' },
    'extra.binReadOnlyDrive': { two: 'إنهما للقراءة فقط ولا يستطيع محرك الأقراص حذف العناصر المخصصة للقراءة فقط كما هي.' },
    'extra.binFailed': { two: 'تعذّر على Windows حذفهما.' },
    'extra.binNotDeleted': { two: 'أفاد Windows بحذفهما، لكنهما لا يزالان موجودين.' },
    'extra.dupBannerSplit': {
      two: 'اثنان من الملفات المحددة على محرك أقراص بلا سلة محذوفات (USB أو شبكة) وسيُحذفان نهائيًا؛ وتُنقل البقية إلى سلة المحذوفات.',
    },
    'extra.skipDenied': {
      two: 'تم الإبقاء على ملفين: تم رفض الوصول (ملفان محميان)',
      few: 'تم الإبقاء على {n} ملفات: تم رفض الوصول (ملفات محمية)',
      many: 'تم الإبقاء على {n} ملفًا: تم رفض الوصول (ملفات محمية)',
    },
    'extra.skipReadOnlyDrive': {
      two: 'تم الإبقاء على عنصرين للقراءة فقط في سلة المحذوفات: لا يستطيع محرك الأقراص حذف العناصر المخصصة للقراءة فقط كما هي',
      few: 'تم الإبقاء على {n} عناصر للقراءة فقط في سلة المحذوفات: لا يستطيع محرك الأقراص حذف العناصر المخصصة للقراءة فقط كما هي',
      many: 'تم الإبقاء على {n} عنصرًا للقراءة فقط في سلة المحذوفات: لا يستطيع محرك الأقراص حذف العناصر المخصصة للقراءة فقط كما هي',
    },
    'extra.skipChanged': {
      two: 'تغيّر ملفان منذ الفحص فتم الإبقاء عليهما',
      few: 'تغيّرت {n} ملفات منذ الفحص فتم الإبقاء عليها',
      many: 'تغيّر {n} ملفًا منذ الفحص فتم الإبقاء عليها',
    },
    'extra.skipFailed': { two: 'تعذّر حذف ملفين', few: 'تعذّر حذف {n} ملفات', many: 'تعذّر حذف {n} ملفًا' },
    'extra.dupChanged': {
      two: 'تغيّر ملفان منذ الفحص فتم الإبقاء عليهما، وأُزيلت مجموعتاهما من القائمة',
      few: 'تغيّرت {n} ملفات منذ الفحص فتم الإبقاء عليها، وأُزيلت مجموعاتها من القائمة',
      many: 'تغيّر {n} ملفًا منذ الفحص فتم الإبقاء عليها، وأُزيلت مجموعاتها من القائمة',
    },
    'extra.dupInUse': {
      two: 'ملفان قيد الاستخدام من برنامج آخر',
      few: '{n} ملفات قيد الاستخدام من برنامج آخر',
      many: '{n} ملفًا قيد الاستخدام من برنامج آخر',
    },
    'extra.dupDenied': {
      two: 'تعذّر حذف ملفين: تم رفض الوصول',
      few: 'تعذّر حذف {n} ملفات: تم رفض الوصول',
      many: 'تعذّر حذف {n} ملفًا: تم رفض الوصول',
    },
    'extra.dupLastCopy': {
      two: 'تم الإبقاء على ملفين لأنهما آخر نسخة من محتواهما',
      few: 'تم الإبقاء على {n} ملفات لأنها آخر نسخة من محتواها',
      many: 'تم الإبقاء على {n} ملفًا لأنها آخر نسخة من محتواها',
    },
  },
};
