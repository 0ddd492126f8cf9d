// Texts of the program's own beside the reference tree: what a page says where the host cannot
// do something, the parts of the duplicate deletion's report and confirmation, the reasons of
// failures, the steps of a folder move, and the singular form of the texts that count
// something. The tree's texts stay the general form of a count.
import type { LangCode } from './index';

const en = {
  hostCannot: 'Not available in the browser: open the Orvik Cleaner window to use this.',
  dupForGood: '{n} files deleted permanently',
  dupFreed: '{size} freed',
  dupBodySplit: '{bin} will be moved to the Recycle Bin and {gone} deleted permanently. One copy of every file is kept.',
  dupBodyGone: '{size} will be deleted permanently. One copy of every file is kept.',
  memNone: 'No memory was released: the running programs hold none they can give back now.',
  browserWindow: 'A browser page cannot be minimised or closed from here: use the browser’s own buttons. Orvik Cleaner keeps running.',
  browserWidget: 'The desktop widget needs the Orvik Cleaner window: a browser cannot show it.',
  migProgramFolder: 'Orvik Cleaner itself runs from this folder, so it cannot be moved. Run the program from another folder first.',
  migBadDrive: 'The destination is not a drive letter. Choose a destination drive and try again.',
  migRecordsDamaged: 'The record of moved folders was damaged and has been set aside. Nothing was changed; try again to start a new record.',
  migRecordFailed: 'The record of moved folders could not be written in the program’s data folder. Check free space and permissions, then try again.',
  rulesUnreachable: 'Could not reach the rules server. Check your internet connection and try again.',
  rulesBadFile: 'The rules server did not send a usable rules file. The current rules stay in use; try again later.',
  rulesSaveFailed: 'The new rules could not be saved in the program’s data folder. Check free space and permissions, then try again.',
  updateUnreachable: 'The update server could not be reached. Check your internet connection and try again.',
  updateBadAnswer: 'The update server gave no usable answer. Try again later.',
  migPreparing: 'Counting files…',
  migCopying: 'Copying {file}',
  migVerifying: 'Checking the copy…',
  migCleaning: 'Removing the old folder…',
  entries: '{n} entries',
  junkFiles: '{n} junk files',
  privacyTraces: '{n} privacy traces',
  alsoMounted: 'Also mounted at {paths}',
  aboutWrite: 'Write to us with questions, ideas or problems: we read every message.',
  explorerRestarted: 'Explorer was restarted.',
  explorerNotEnded: 'Explorer could not be ended, so it was left running as it was.',
  explorerNotStarted: 'Explorer was ended but did not start again: sign out and in again.',
  binLeft: '{n} items ({size}) stayed in the Recycle Bin: {why}',
  binDenied: 'access was denied (read-only or protected items).',
  binInUse: 'they are in use by another program.',
  binFailed: 'Windows could not delete them.',
  binNotDeleted: 'they could not be deleted (read-only items).',
  trayMissing: 'This desktop shows no notification-area icon, so closing the window ends the program.',
  migDataFolder: 'Orvik Cleaner keeps its settings and the record of moved folders in this folder, so it cannot be moved.',
  dupBannerSplit: '{n} of the selected files are on a drive without a Recycle Bin (USB or network) and will be deleted permanently; the others are moved to the Recycle Bin.',
  dupBannerGone: 'The selected files are on a drive without a Recycle Bin (USB or network): they will be deleted permanently.',
  startupOtherAccount: 'Launch on Startup needs the administrator account to be the one signed in: Windows cannot start Orvik Cleaner with administrator rights at this account’s sign-in. Sign in as the administrator and turn it on there.',
  startupUnsafeFolder: 'Launch on Startup stays off: the folder Program Files\\Orvik Cleaner was made by something else and other accounts could change it. Delete that folder, then try again.',
};

export type ExtraTexts = { readonly [K in keyof typeof en]: string };

export const EXTRA: Record<LangCode, ExtraTexts> = {
  en,
  ug: {
    hostCannot: 'توركۆرگۈدە ئىشلەتكىلى بولمايدۇ: بۇنى ئىشلىتىش ئۈچۈن Orvik Cleaner كۆزنىكىنى ئېچىڭ.',
    dupForGood: '{n} ھۆججەت مەڭگۈلۈك ئۆچۈرۈلدى',
    dupFreed: '{size} بوشىتىلدى',
    dupBodySplit: '{bin} ئەخلەت چېلىكىگە يۆتكىلىدۇ، {gone} مەڭگۈلۈك ئۆچۈرۈلىدۇ. ھەر بىر ھۆججەتنىڭ بىر نۇسخىسى ساقلىنىدۇ.',
    dupBodyGone: '{size} مەڭگۈلۈك ئۆچۈرۈلىدۇ. ھەر بىر ھۆججەتنىڭ بىر نۇسخىسى ساقلىنىدۇ.',
    memNone: 'ئىچكى ساقلىغۇچ بوشىتىلمىدى: ئىجرا بولۇۋاتقان پروگراممىلاردا ھازىر قايتۇرۇپ بېرەلەيدىغان ئىچكى ساقلىغۇچ يوق.',
    browserWindow: 'توركۆرگۈ بېتىنى بۇ يەردىن كىچىكلەتكىلى ياكى تاقىغىلى بولمايدۇ: توركۆرگۈنىڭ ئۆز كۇنۇپكىلىرىنى ئىشلىتىڭ. Orvik Cleaner داۋاملىق ئىشلەۋېرىدۇ.',
    browserWidget: 'ئۈستەل يۈزى كىچىك قورالى Orvik Cleaner كۆزنىكىگە موھتاج: توركۆرگۈ ئۇنى كۆرسىتەلمەيدۇ.',
    migProgramFolder: 'Orvik Cleaner نىڭ ئۆزى بۇ قىسقۇچتىن ئىجرا بولىدۇ، شۇڭا ئۇنى يۆتكىگىلى بولمايدۇ. ئالدى بىلەن پروگراممىنى باشقا قىسقۇچتىن ئىجرا قىلىڭ.',
    migBadDrive: 'نىشان دىسكا ھەرپى ئەمەس. نىشان دىسكىنى تاللاپ قايتا سىناڭ.',
    migRecordsDamaged: 'يۆتكەلگەن قىسقۇچلار خاتىرىسى بۇزۇلغان، ئۇ بىر چەتكە ساقلاپ قويۇلدى. ھېچنەرسە ئۆزگەرتىلمىدى؛ يېڭى خاتىرە باشلاش ئۈچۈن قايتا سىناڭ.',
    migRecordFailed: 'يۆتكەلگەن قىسقۇچلار خاتىرىسىنى پروگراممىنىڭ سانلىق مەلۇمات قىسقۇچىغا يازغىلى بولمىدى. بوش ئورۇن ۋە ھوقۇقلارنى تەكشۈرۈپ قايتا سىناڭ.',
    rulesUnreachable: 'قائىدە مۇلازىمېتىرىغا ئۇلانغىلى بولمىدى. تور ئۇلىنىشىنى تەكشۈرۈپ قايتا سىناڭ.',
    rulesBadFile: 'قائىدە مۇلازىمېتىرى ئىشلەتكىلى بولىدىغان قائىدە ھۆججىتى ئەۋەتمىدى. ھازىرقى قائىدىلەر ئىشلىتىلىۋېرىدۇ؛ كېيىنرەك قايتا سىناڭ.',
    rulesSaveFailed: 'يېڭى قائىدىلەرنى پروگراممىنىڭ سانلىق مەلۇمات قىسقۇچىغا ساقلىغىلى بولمىدى. بوش ئورۇن ۋە ھوقۇقلارنى تەكشۈرۈپ قايتا سىناڭ.',
    updateUnreachable: 'يېڭىلاش مۇلازىمېتىرىغا ئۇلانغىلى بولمىدى. تور ئۇلىنىشىنى تەكشۈرۈپ قايتا سىناڭ.',
    updateBadAnswer: 'يېڭىلاش مۇلازىمېتىرى ئىشلەتكىلى بولىدىغان جاۋاب قايتۇرمىدى. كېيىنرەك قايتا سىناڭ.',
    migPreparing: 'ھۆججەتلەر سانىلىۋاتىدۇ…',
    migCopying: '{file} كۆچۈرۈلۈۋاتىدۇ',
    migVerifying: 'كۆچۈرۈلمە تەكشۈرۈلۈۋاتىدۇ…',
    migCleaning: 'كونا قىسقۇچ ئۆچۈرۈلۈۋاتىدۇ…',
    entries: '{n} خاتىرە',
    junkFiles: '{n} ئەخلەت ھۆججەت',
    privacyTraces: '{n} شەخسىيەت ئىزى',
    alsoMounted: 'يەنە ئۇلانغان ئورنى: {paths}',
    aboutWrite: 'سوئال، پىكىر ياكى مەسىلىڭىز بولسا بىزگە يېزىڭ: ھەر بىر ئۇچۇرنى ئوقۇيمىز.',
    explorerRestarted: 'ئىزدىگۈچ قايتا قوزغىتىلدى.',
    explorerNotEnded: 'ئىزدىگۈچنى توختاتقىلى بولمىدى، شۇڭا ئۇ ئەسلىدىكىدەك ئىشلەۋاتىدۇ.',
    explorerNotStarted: 'ئىزدىگۈچ توختىتىلدى، ئەمما قايتا قوزغالمىدى: چېكىنىپ قايتا كىرىڭ.',
    binLeft: '{n} تۈر ({size}) ئەخلەت چېلىكىدە قالدى: {why}',
    binDenied: 'زىيارەت رەت قىلىندى (پەقەت ئوقۇشقىلا بولىدىغان ياكى قوغدالغان تۈرلەر).',
    binInUse: 'ئۇلارنى باشقا پروگرامما ئىشلىتىۋاتىدۇ.',
    binFailed: 'Windows ئۇلارنى ئۆچۈرەلمىدى.',
    binNotDeleted: 'ئۇلارنى ئۆچۈرگىلى بولمىدى (پەقەت ئوقۇشقىلا بولىدىغان تۈرلەر).',
    trayMissing: 'بۇ ئۈستەلئۈستىدە ئۇقتۇرۇش رايونى سىنبەلگىسى كۆرۈنمەيدۇ، شۇڭا كۆزنەكنى تاقىسىڭىز پروگرامما ئاخىرلىشىدۇ.',
    migDataFolder: 'Orvik Cleaner تەڭشەكلىرى ۋە يۆتكەلگەن قىسقۇچلار خاتىرىسىنى بۇ قىسقۇچتا ساقلايدۇ، شۇڭا ئۇنى يۆتكىگىلى بولمايدۇ.',
    dupBannerSplit: 'تاللانغان ھۆججەتلەرنىڭ {n} سى ئەخلەت چېلىكى يوق دىسكىدا (USB ياكى تور)، ئۇلار مەڭگۈلۈك ئۆچۈرۈلىدۇ؛ قالغانلىرى ئەخلەت چېلىكىگە يۆتكىلىدۇ.',
    dupBannerGone: 'تاللانغان ھۆججەتلەر ئەخلەت چېلىكى يوق دىسكىدا (USB ياكى تور): ئۇلار مەڭگۈلۈك ئۆچۈرۈلىدۇ.',
    startupOtherAccount: 'قوزغىلىشتا ئىجرا قىلىش ئۈچۈن باشقۇرغۇچى ھېساباتى بىلەن كىرگەن بولۇشىڭىز كېرەك: بۇ ھېسابات كىرگەندە Windows Orvik Cleaner نى باشقۇرغۇچى ھوقۇقى بىلەن قوزغىتالمايدۇ. باشقۇرغۇچى سۈپىتىدە كىرىپ، شۇ يەردە ئېچىڭ.',
    startupUnsafeFolder: 'قوزغىلىشتا ئىجرا قىلىش تاقاقلىق تۇرىدۇ: Program Files\\Orvik Cleaner قىسقۇچىنى باشقا نەرسە قۇرغان، باشقا ھېساباتلار ئۇنى ئۆزگەرتەلەيدۇ. ئۇ قىسقۇچنى ئۆچۈرۈپ، قايتا سىناڭ.',
  },
  ar: {
    hostCannot: 'غير متاح في المتصفح: افتح نافذة Orvik Cleaner لاستخدام هذا.',
    dupForGood: 'تم حذف {n} ملف نهائيًا',
    dupFreed: 'تم تحرير {size}',
    dupBodySplit: 'سيُنقل {bin} إلى سلة المحذوفات وسيُحذف {gone} نهائيًا. تبقى نسخة واحدة من كل ملف.',
    dupBodyGone: 'سيُحذف {size} نهائيًا. تبقى نسخة واحدة من كل ملف.',
    memNone: 'لم تُحرَّر أي ذاكرة: لا تملك البرامج العاملة الآن ذاكرة يمكنها التخلي عنها.',
    browserWindow: 'لا يمكن تصغير صفحة المتصفح أو إغلاقها من هنا: استخدم أزرار المتصفح نفسه. يبقى Orvik Cleaner قيد التشغيل.',
    browserWidget: 'تحتاج أداة سطح المكتب إلى نافذة Orvik Cleaner: لا يستطيع المتصفح عرضها.',
    migProgramFolder: 'يعمل Orvik Cleaner نفسه من هذا المجلد، لذا لا يمكن نقله. شغّل البرنامج من مجلد آخر أولًا.',
    migBadDrive: 'الوجهة ليست حرف محرك أقراص. اختر محرك الوجهة وحاول مرة أخرى.',
    migRecordsDamaged: 'سجل المجلدات المنقولة تالف وقد نُحّي جانبًا. لم يتغير شيء؛ حاول مرة أخرى لبدء سجل جديد.',
    migRecordFailed: 'تعذّر حفظ سجل المجلدات المنقولة في مجلد بيانات البرنامج. تحقق من المساحة الحرة والأذونات ثم حاول مرة أخرى.',
    rulesUnreachable: 'تعذّر الوصول إلى خادم القواعد. تحقق من اتصالك بالإنترنت وحاول مرة أخرى.',
    rulesBadFile: 'لم يرسل خادم القواعد ملف قواعد صالحًا. تبقى القواعد الحالية قيد الاستخدام؛ حاول لاحقًا.',
    rulesSaveFailed: 'تعذّر حفظ القواعد الجديدة في مجلد بيانات البرنامج. تحقق من المساحة الحرة والأذونات ثم حاول مرة أخرى.',
    updateUnreachable: 'لا يمكن الوصول إلى خادم التحديثات. تحقق من اتصالك بالإنترنت وحاول مرة أخرى.',
    updateBadAnswer: 'لم يُعطِ خادم التحديثات ردًا صالحًا. حاول لاحقًا.',
    migPreparing: 'جارٍ عدّ الملفات…',
    migCopying: 'جارٍ نسخ {file}',
    migVerifying: 'جارٍ التحقق من النسخة…',
    migCleaning: 'جارٍ حذف المجلد القديم…',
    entries: '{n} إدخالات',
    junkFiles: '{n} ملف غير ضروري',
    privacyTraces: '{n} من آثار الخصوصية',
    alsoMounted: 'مُركَّب أيضًا في {paths}',
    aboutWrite: 'راسلنا بأسئلتك أو أفكارك أو مشكلاتك، فنحن نقرأ كل رسالة.',
    explorerRestarted: 'تمت إعادة تشغيل المستكشف.',
    explorerNotEnded: 'تعذّر إنهاء المستكشف، فتُرك يعمل كما كان.',
    explorerNotStarted: 'أُنهي المستكشف لكنه لم يبدأ من جديد: سجّل الخروج ثم سجّل الدخول مرة أخرى.',
    binLeft: 'بقي {n} عنصر ({size}) في سلة المحذوفات: {why}',
    binDenied: 'تم رفض الوصول (عناصر للقراءة فقط أو محمية).',
    binInUse: 'إنها قيد الاستخدام من برنامج آخر.',
    binFailed: 'تعذّر على Windows حذفها.',
    binNotDeleted: 'تعذّر حذفها (عناصر للقراءة فقط).',
    trayMissing: 'لا يعرض سطح المكتب هذا أيقونة في منطقة الإشعارات، لذا فإن إغلاق النافذة يُنهي البرنامج.',
    migDataFolder: 'يحفظ Orvik Cleaner إعداداته وسجل المجلدات المنقولة في هذا المجلد، لذا لا يمكن نقله.',
    dupBannerSplit: '{n} من الملفات المحددة على محرك أقراص بلا سلة محذوفات (USB أو شبكة) وستُحذف نهائيًا؛ وتُنقل البقية إلى سلة المحذوفات.',
    dupBannerGone: 'الملفات المحددة على محرك أقراص بلا سلة محذوفات (USB أو شبكة): ستُحذف نهائيًا.',
    startupOtherAccount: 'يتطلب التشغيل عند بدء Windows أن يكون حساب المسؤول هو الحساب الذي سُجّل الدخول به: لا يستطيع Windows تشغيل Orvik Cleaner بصلاحيات المسؤول عند تسجيل دخول هذا الحساب. سجّل الدخول بحساب المسؤول وفعّله من هناك.',
    startupUnsafeFolder: 'يبقى التشغيل عند بدء Windows متوقفًا: أنشأ برنامج آخر المجلد Program Files\\Orvik Cleaner ويمكن لحسابات أخرى تعديله. احذف هذا المجلد ثم حاول مرة أخرى.',
  },
  tr: {
    hostCannot: 'Tarayıcıda kullanılamaz: bunun için Orvik Cleaner penceresini açın.',
    dupForGood: '{n} dosya kalıcı olarak silindi',
    dupFreed: '{size} boşaltıldı',
    dupBodySplit: '{bin} Geri Dönüşüm Kutusu’na taşınacak, {gone} kalıcı olarak silinecek. Her dosyanın bir kopyası korunur.',
    dupBodyGone: '{size} kalıcı olarak silinecek. Her dosyanın bir kopyası korunur.',
    memNone: 'Hiç bellek serbest bırakılmadı: çalışan programların şu anda geri verebileceği bellek yok.',
    browserWindow: 'Tarayıcı sayfası buradan simge durumuna küçültülemez veya kapatılamaz: tarayıcının kendi düğmelerini kullanın. Orvik Cleaner çalışmaya devam eder.',
    browserWidget: 'Masaüstü aracı Orvik Cleaner penceresini gerektirir: tarayıcı bunu gösteremez.',
    migProgramFolder: 'Orvik Cleaner bu klasörden çalışıyor, bu yüzden klasör taşınamaz. Önce programı başka bir klasörden çalıştırın.',
    migBadDrive: 'Hedef bir sürücü harfi değil. Bir hedef sürücü seçip yeniden deneyin.',
    migRecordsDamaged: 'Taşınan klasörlerin kaydı bozulmuş ve kenara ayrıldı. Hiçbir şey değiştirilmedi; yeni bir kayıt başlatmak için yeniden deneyin.',
    migRecordFailed: 'Taşınan klasörlerin kaydı programın veri klasörüne yazılamadı. Boş alanı ve izinleri denetleyip yeniden deneyin.',
    rulesUnreachable: 'Kural sunucusuna ulaşılamadı. İnternet bağlantınızı denetleyip yeniden deneyin.',
    rulesBadFile: 'Kural sunucusu kullanılabilir bir kural dosyası göndermedi. Geçerli kurallar kullanılmaya devam eder; daha sonra yeniden deneyin.',
    rulesSaveFailed: 'Yeni kurallar programın veri klasörüne kaydedilemedi. Boş alanı ve izinleri denetleyip yeniden deneyin.',
    updateUnreachable: 'Güncelleme sunucusuna ulaşılamadı. İnternet bağlantınızı denetleyip yeniden deneyin.',
    updateBadAnswer: 'Güncelleme sunucusu kullanılabilir bir yanıt vermedi. Daha sonra yeniden deneyin.',
    migPreparing: 'Dosyalar sayılıyor…',
    migCopying: '{file} kopyalanıyor',
    migVerifying: 'Kopya denetleniyor…',
    migCleaning: 'Eski klasör siliniyor…',
    entries: '{n} kayıt',
    junkFiles: '{n} gereksiz dosya',
    privacyTraces: '{n} gizlilik izi',
    alsoMounted: 'Ayrıca bağlı olduğu yer: {paths}',
    aboutWrite: 'Soru, öneri ya da sorunlarınız için bize yazın: her mesajı okuruz.',
    explorerRestarted: 'Gezgin yeniden başlatıldı.',
    explorerNotEnded: 'Gezgin sonlandırılamadı, bu yüzden olduğu gibi çalışmaya devam ediyor.',
    explorerNotStarted: 'Gezgin sonlandırıldı ama yeniden başlamadı: oturumu kapatıp yeniden açın.',
    binLeft: '{n} öğe ({size}) Geri Dönüşüm Kutusu’nda kaldı: {why}',
    binDenied: 'erişim reddedildi (salt okunur veya korumalı öğeler).',
    binInUse: 'başka bir program tarafından kullanılıyorlar.',
    binFailed: 'Windows bunları silemedi.',
    binNotDeleted: 'silinemediler (salt okunur öğeler).',
    trayMissing: 'Bu masaüstü bildirim alanında simge göstermiyor, bu yüzden pencereyi kapatmak programı sonlandırır.',
    migDataFolder: 'Orvik Cleaner ayarlarını ve taşınan klasörlerin kaydını bu klasörde tutuyor, bu yüzden klasör taşınamaz.',
    dupBannerSplit: 'Seçilen dosyalardan {n} tanesi Geri Dönüşüm Kutusu olmayan bir sürücüde (USB ya da ağ) ve kalıcı olarak silinecek; diğerleri Geri Dönüşüm Kutusu’na taşınır.',
    dupBannerGone: 'Seçilen dosyalar Geri Dönüşüm Kutusu olmayan bir sürücüde (USB ya da ağ): kalıcı olarak silinecekler.',
    startupOtherAccount: 'Başlangıçta Çalıştır için oturumu yönetici hesabının açmış olması gerekir: Windows bu hesabın oturum açışında Orvik Cleaner’ı yönetici haklarıyla başlatamaz. Yönetici olarak oturum açın ve orada açın.',
    startupUnsafeFolder: 'Başlangıçta Çalıştır kapalı kalıyor: Program Files\\Orvik Cleaner klasörünü başka bir şey oluşturmuş ve başka hesaplar onu değiştirebilir. O klasörü silip yeniden deneyin.',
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
  | 'extra.dupForGood'
  | 'extra.entries'
  | 'extra.junkFiles'
  | 'extra.privacyTraces'
  | 'extra.binLeft'
  | 'extra.binDenied'
  | 'extra.binInUse'
  | 'extra.binFailed'
  | 'extra.binNotDeleted'
  | 'extra.dupBannerSplit';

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
    'duplicates.deleted': '{n} file ({size}) moved to the Recycle Bin',
    'confirm.dupTitle': 'Delete {n} file?',
    'confirm.noRecycle':
      '{n} of these files is on a drive without a Recycle Bin (USB or network). It will be deleted permanently.',
    'extra.dupForGood': '{n} file deleted permanently',
    'extra.entries': '{n} entry',
    'extra.junkFiles': '{n} junk file',
    'extra.privacyTraces': '{n} privacy trace',
    'extra.binLeft': '{n} item ({size}) stayed in the Recycle Bin: {why}',
    'extra.binDenied': 'access was denied (a read-only or protected item).',
    'extra.binInUse': 'it is in use by another program.',
    'extra.binFailed': 'Windows could not delete it.',
    'extra.binNotDeleted': 'it could not be deleted (a read-only item).',
    'extra.dupBannerSplit':
      '{n} of the selected files is on a drive without a Recycle Bin (USB or network) and will be deleted permanently; the others are moved to the Recycle Bin.',
  },
  ug: {
    'confirm.noRecycle': 'بۇ ھۆججەتلەرنىڭ {n} سى ئەخلەت چېلىكى يوق دىسكىدا (USB ياكى تور). ئۇ مەڭگۈلۈك ئۆچۈرۈلىدۇ.',
    'extra.binDenied': 'زىيارەت رەت قىلىندى (پەقەت ئوقۇشقىلا بولىدىغان ياكى قوغدالغان تۈر).',
    'extra.binInUse': 'ئۇنى باشقا پروگرامما ئىشلىتىۋاتىدۇ.',
    'extra.binFailed': 'Windows ئۇنى ئۆچۈرەلمىدى.',
    'extra.binNotDeleted': 'ئۇنى ئۆچۈرگىلى بولمىدى (پەقەت ئوقۇشقىلا بولىدىغان تۈر).',
    'extra.dupBannerSplit':
      'تاللانغان ھۆججەتلەرنىڭ {n} سى ئەخلەت چېلىكى يوق دىسكىدا (USB ياكى تور)، ئۇ مەڭگۈلۈك ئۆچۈرۈلىدۇ؛ قالغانلىرى ئەخلەت چېلىكىگە يۆتكىلىدۇ.',
  },
  ar: {
    'common.items': 'عنصر واحد',
    'common.files': 'ملف واحد',
    'cleaner.doneDetail': 'تم حذف ملف واحد',
    'cleaner.doneSkipped': 'تم تخطي ملف واحد لأنه قيد الاستخدام',
    'cleaner.doneRegistry': 'تم حذف إدخال واحد من السجل (مع نسخة احتياطية)',
    'duplicates.summary': 'مجموعة مكررة واحدة · يمكن تحرير {size}',
    'duplicates.deleted': 'تم نقل ملف واحد ({size}) إلى سلة المحذوفات',
    'confirm.dupTitle': 'حذف ملف واحد؟',
    'confirm.noRecycle': 'أحد هذه الملفات على محرك أقراص بلا سلة محذوفات (USB أو شبكة). سيُحذف نهائيًا.',
    'extra.dupForGood': 'تم حذف ملف واحد نهائيًا',
    'extra.entries': 'إدخال واحد',
    'extra.junkFiles': 'ملف واحد غير ضروري',
    'extra.privacyTraces': 'أثر واحد للخصوصية',
    'extra.binLeft': 'بقي عنصر واحد ({size}) في سلة المحذوفات: {why}',
    'extra.binDenied': 'تم رفض الوصول (عنصر للقراءة فقط أو محمي).',
    'extra.binInUse': 'إنه قيد الاستخدام من برنامج آخر.',
    'extra.binFailed': 'تعذّر على Windows حذفه.',
    'extra.binNotDeleted': 'تعذّر حذفه (عنصر للقراءة فقط).',
    'extra.dupBannerSplit':
      'أحد الملفات المحددة على محرك أقراص بلا سلة محذوفات (USB أو شبكة) وسيُحذف نهائيًا؛ وتُنقل البقية إلى سلة المحذوفات.',
  },
  tr: {
    'confirm.noRecycle':
      'Bu dosyalardan {n} tanesi Geri Dönüşüm Kutusu olmayan bir sürücüde (USB ya da ağ). Bu dosya kalıcı olarak silinecek.',
    'extra.binDenied': 'erişim reddedildi (salt okunur veya korumalı öğe).',
    'extra.binInUse': 'başka bir program tarafından kullanılıyor.',
    'extra.binFailed': 'Windows bunu silemedi.',
    'extra.binNotDeleted': 'silinemedi (salt okunur öğe).',
  },
};
