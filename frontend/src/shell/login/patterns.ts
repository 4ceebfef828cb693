// Input checks of the sign-in and registration forms (applied to trimmed input).
export const PHONE_PATTERN = /^1[3-9]\d{9}$/;
export const SMS_CODE_PATTERN = /^\d{6}$/;

export const isValidPhone = (value: string) => PHONE_PATTERN.test(value.trim());
export const isValidSmsCode = (value: string) => SMS_CODE_PATTERN.test(value.trim());
