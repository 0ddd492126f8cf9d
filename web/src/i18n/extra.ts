// Texts of the program's own beside the reference tree: what a page says where the host cannot
// do something, the parts of the duplicate deletion's report, and the singular form of the
// texts that count something. The tree's texts stay the general form of a count.
import type { LangCode } from './index';

const en = {
  hostCannot: 'Not available in the browser: open the Orvik Cleaner window to use this.',
  dupToBin: '{n} files moved to the Recycle Bin',
  dupForGood: '{n} files deleted permanently',
  dupFreed: '{size} freed',
};

export type ExtraTexts = { readonly [K in keyof typeof en]: string };

export const EXTRA: Record<LangCode, ExtraTexts> = {
  en,
  ug: {
    hostCannot: 'توركۆرگۈدە ئىشلەتكىلى بولمايدۇ: بۇنى ئىشلىتىش ئۈچۈن Orvik Cleaner كۆزنىكىنى ئېچىڭ.',
    dupToBin: '{n} ھۆججەت ئەخلەت چېلىكىگە يۆتكەلدى',
    dupForGood: '{n} ھۆججەت مەڭگۈلۈك ئۆچۈرۈلدى',
    dupFreed: '{size} بوشىتىلدى',
  },
  ar: {
    hostCannot: 'غير متاح في المتصفح: افتح نافذة Orvik Cleaner لاستخدام هذا.',
    dupToBin: 'تم نقل {n} ملف إلى سلة المحذوفات',
    dupForGood: 'تم حذف {n} ملف نهائيًا',
    dupFreed: 'تم تحرير {size}',
  },
  tr: {
    hostCannot: 'Tarayıcıda kullanılamaz: bunun için Orvik Cleaner penceresini açın.',
    dupToBin: '{n} dosya Geri Dönüşüm Kutusu’na taşındı',
    dupForGood: '{n} dosya kalıcı olarak silindi',
    dupFreed: '{size} boşaltıldı',
  },
};

/** The texts that count something, by their place in the tree ("extra." for the ones above). */
export type CountedKey =
  | 'common.items'
  | 'common.files'
  | 'cleaner.doneDetail'
  | 'cleaner.doneSkipped'
  | 'cleaner.doneRegistry'
  | 'duplicates.summary'
  | 'duplicates.copies'
  | 'duplicates.deleted'
  | 'confirm.dupTitle'
  | 'confirm.noRecycle'
  | 'extra.dupToBin'
  | 'extra.dupForGood';

/**
 * The form for a count the language's plural rules call "one". Only where the language has one:
 * Uyghur and Turkish nouns keep their form after a number, so they need it only where a pronoun
 * follows the count.
 */
export const SINGULAR: Record<LangCode, Partial<Record<CountedKey, string>>> = {
  en: {
    'common.items': '{n} item',
    'common.files': '{n} file',
    'cleaner.doneDetail': '{n} file removed',
    'cleaner.doneSkipped': '{n} file was in use and skipped',
    'cleaner.doneRegistry': '{n} registry entry removed (backed up)',
    'duplicates.summary': '{groups} duplicate group · {size} can be freed',
    'duplicates.deleted': '{n} file moved to the Recycle Bin · {size} freed',
    'confirm.dupTitle': 'Delete {n} file?',
    'confirm.noRecycle':
      '{n} of these files is on a drive without a Recycle Bin (USB or network). It will be deleted permanently.',
    'extra.dupToBin': '{n} file moved to the Recycle Bin',
    'extra.dupForGood': '{n} file deleted permanently',
  },
  ug: {
    'confirm.noRecycle': 'بۇ ھۆججەتلەرنىڭ {n} سى ئەخلەت چېلىكى يوق دىسكىدا (USB ياكى تور). ئۇ مەڭگۈلۈك ئۆچۈرۈلىدۇ.',
  },
  ar: {
    'common.items': 'عنصر واحد',
    'common.files': 'ملف واحد',
    'cleaner.doneDetail': 'تم حذف ملف واحد',
    'cleaner.doneSkipped': 'تم تخطي ملف واحد لأنه قيد الاستخدام',
    'cleaner.doneRegistry': 'تم حذف إدخال واحد من السجل (مع نسخة احتياطية)',
    'duplicates.summary': 'مجموعة مكررة واحدة · يمكن تحرير {size}',
    'duplicates.deleted': 'تم نقل ملف واحد إلى سلة المحذوفات · تم تحرير {size}',
    'confirm.dupTitle': 'حذف ملف واحد؟',
    'confirm.noRecycle': 'أحد هذه الملفات على محرك أقراص بلا سلة محذوفات (USB أو شبكة). سيُحذف نهائيًا.',
    'extra.dupToBin': 'تم نقل ملف واحد إلى سلة المحذوفات',
    'extra.dupForGood': 'تم حذف ملف واحد نهائيًا',
  },
  tr: {
    'confirm.noRecycle':
      'Bu dosyalardan {n} tanesi Geri Dönüşüm Kutusu olmayan bir sürücüde (USB ya da ağ). Bu dosya kalıcı olarak silinecek.',
  },
};
