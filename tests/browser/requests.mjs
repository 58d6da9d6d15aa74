// What the page must send for each button and menu entry, written out independently of the
// page's own markup.

// Distinct values for every field, so a value in the wrong parameter shows.
export const fieldValues = {
    amount: '1000',
    discount: '15',
    amountCash: '200',
    merchantId: '7',
    invoiceNumber: '000123',
    prnFlag: '1',
    rrn: 'RRN-42',
    parts: '3',
    agrNum: 'AG-9',
    srvNum: '44',
    customField: 'custom "quoted" <x> & \\ касса',
    currencyCode: '643',
    accountNumber: '40817810',
};

// Request parameter -> the field it is taken from.
const fieldOf = {
    amount: 'amount',
    discount: 'discount',
    amountCash: 'amountCash',
    merchantId: 'merchantId',
    invoiceNumber: 'invoiceNumber',
    prnFlag: 'prnFlag',
    rrn: 'rrn',
    amountOfParts: 'parts',
    agreementNum: 'agrNum',
    srvNum: 'srvNum',
    param: 'customField',
    currencyCode: 'currencyCode',
    accountNumber: 'accountNumber',
};

// [button label, method, parameter names in order | {msgType} | null]
export const buttons = [
    ['Ping Device', 'PingDevice', null],
    ['Firmware', 'GetTerminalInfo', null],
    ['Balance', 'GetBalance', ['merchantId']],
    ['Purchase', 'Purchase', ['amount', 'discount', 'merchantId', 'facepay']],
    ['Refund', 'Refund', ['amount', 'discount', 'merchantId', 'rrn']],
    ['Withdrawal', 'Withdrawal', ['invoiceNumber']],
    ['WithdrawalPartly', 'WithdrawalPartly', ['amount', 'invoiceNumber']],
    ['Verify', 'Verify', ['merchantId']],
    ['VerifyCopy', 'VerifyCopy', ['merchantId']],
    ['CheckConnection', 'CheckConnection', null],
    ['ReadCardBank', 'ReadCardBank', null],
    ['ReadCardDiscount', 'ReadCardDiscount', null],
    ['Audit', 'Audit', ['merchantId']],
    ['Cashback', 'Cashback', ['amount', 'amountCash', 'merchantId']],
    ['PrintReceiptNum', 'PrintReceiptNum', ['invoiceNumber', 'prnFlag']],
    ['PrintBatchJournal', 'PrintBatchJournal', ['merchantId']],
    ['GetMerchantList', 'ServiceMessage', { msgType: 'getMerchantList' }],
    ['GetMaskList', 'ServiceMessage', { msgType: 'getMaskList' }],
    ['Identify', 'ServiceMessage', { msgType: 'identify' }],
    ['GetLastResult', 'ServiceMessage', { msgType: 'getLastResult' }],
    ['GetLastStatMsgCode', 'ServiceMessage', { msgType: 'getLastStatMsgCode' }],
    ['GetLastStatMsgDescription', 'ServiceMessage', { msgType: 'getLastStatMsgDescription' }],
    ['Cash Advance', 'CashAdvance', ['amount', 'merchantId', 'currencyCode', 'accountNumber']],
    ['DEBUG', 'ServiceMessage', { msgType: 'debug' }],
    ['INTERRUPT', 'ServiceMessage', { msgType: 'interrupt' }],
];

// [menu entry label, method, parameter names in order]; the last one follows a divider.
export const services = [
    ['Сервисный возврат (054)', 'ServiceRefund', ['amount', 'rrn']],
    ['Оплата частями (046)', 'ServicePbP', ['amount', 'amountOfParts']],
    ['Оплата частями за период (044)', 'ServicePbPperiod', ['amount', 'amountOfParts']],
    ['Возврат оплаты частями за период (045)', 'ServiceRefPbPperiod', ['amount', 'agreementNum']],
    ['Частичный возврат оплаты частями за период (061)', 'ServicePartlyRefPbPperiod',
        ['amount', 'agreementNum']],
    ['Возврат оплаты частями (062)', 'ServiceRefPbP', ['amount', 'agreementNum']],
    ['Частичный возврат оплаты частями (047)', 'ServicePartlyRefPbP', ['amount', 'agreementNum']],
    ['Мгновенная рассрочка (046)', 'ServiceInstantPbI', ['amount', 'amountOfParts']],
    ['Возврат мгновенной рассрочки (062)', 'ServiceRefPbI', ['amount', 'agreementNum']],
    ['Частичный возврат мгновенной рассрочки (047)', 'ServicePartlyRefPbI',
        ['amount', 'agreementNum']],
    ['Мгновенная рассрочка по акции (046)', 'ServicePbIAct', ['amount', 'amountOfParts']],
    ['Возврат мгновенной рассрочки по акции (062)', 'ServiceRefPbIAct', ['amount', 'agreementNum']],
    ['Частичный возврат мгновенной рассрочки по акции (047)', 'ServicePartlyRefPbIAct',
        ['amount', 'agreementNum']],
    ['Универсальный сервис', 'ServiceGeneric', ['amount', 'param', 'srvNum', 'merchantId']],
];

export const serviceCodes = ['054', '046', '044', '045', '061', '062', '047', '046', '062', '047',
    '046', '062', '047'];

// The exact text of the request, keys in the order "method", "step", "params".
export function expectedRequest(method, params, values = fieldValues, facepay = false) {
    let text = '{"method":' + JSON.stringify(method) + ',"step":0';
    if (params !== null) {
        const pairs = Array.isArray(params)
            ? params.map((name) => [name,
                name === 'facepay' ? String(facepay) : values[fieldOf[name]]])
            : Object.entries(params);
        text += ',"params":{' +
            pairs.map(([k, v]) => JSON.stringify(k) + ':' + JSON.stringify(v)).join(',') + '}';
    }
    return text + '}';
}

// What the bridge writes to the terminal for that request: the same members, parameters
// sorted by name, then one 0x00 byte. Values stay as JSON.stringify writes them; the bridge
// writes "<", ">" and "&" as \u003c, \u003e and \u0026.
export function expectedFrame(method, params, values = fieldValues, facepay = false) {
    let text = '{"method":' + JSON.stringify(method) + ',"step":0';
    if (params !== null) {
        const pairs = Array.isArray(params)
            ? params.map((name) => [name,
                name === 'facepay' ? String(facepay) : values[fieldOf[name]]])
            : Object.entries(params);
        pairs.sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0));
        text += ',"params":{' +
            pairs.map(([k, v]) => JSON.stringify(k) + ':' + JSON.stringify(v)).join(',') + '}';
    }
    text += '}';
    text = text.replace(/</g, '\\u003c').replace(/>/g, '\\u003e').replace(/&/g, '\\u0026');
    return Buffer.concat([Buffer.from(text, 'utf8'), Buffer.from([0])]);
}
