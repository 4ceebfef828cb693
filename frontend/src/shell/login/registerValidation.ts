// Field rules of the registration forms; each answers the message key of its first failure.
import { isValidPhone, isValidSmsCode } from "./patterns";

export type SubjectType = "personal" | "organization";

export interface PhoneRegisterForm {
  subjectType: SubjectType;
  username: string;
  phone: string;
  smsCode: string;
  password: string;
  confirmPassword: string;
  nickname: string;
  organizationName: string;
  teamSize: string;
  acceptedLegal: boolean;
}

export interface EmailRegisterForm {
  email: string;
  password: string;
  confirmPassword: string;
  acceptedLegal: boolean;
}

export const emptyPhoneForm = (): PhoneRegisterForm => ({
  subjectType: "personal",
  username: "",
  phone: "",
  smsCode: "",
  password: "",
  confirmPassword: "",
  nickname: "",
  organizationName: "",
  teamSize: "",
  acceptedLegal: false,
});

export const emptyEmailForm = (): EmailRegisterForm => ({ email: "", password: "", confirmPassword: "", acceptedLegal: false });

const V = "register.validation.";

function passwordRules(password: string, confirm: string): Record<string, string | null> {
  return {
    password: password.length < 6 || password.length > 20 ? `${V}passwordLength` : null,
    confirmPassword: confirm !== password ? `${V}passwordMismatch` : null,
  };
}

/** Message keys per field, in the order the feedback line names them. */
export function validatePhoneForm(form: PhoneRegisterForm): Array<[string, string | null]> {
  const username = form.username.trim();
  const nickname = form.nickname.trim();
  const organizationName = form.organizationName.trim();
  const team = form.teamSize.trim();
  const personal = form.subjectType === "personal";
  let teamError: string | null = null;
  if (!personal) {
    if (team === "") teamError = `${V}teamSize`;
    else if (!Number.isFinite(Number(team))) teamError = `${V}teamSizeNumber`;
    else if (!Number.isInteger(Number(team))) teamError = `${V}teamSizeInteger`;
    else if (Number(team) <= 0) teamError = `${V}teamSizePositive`;
  }
  const pw = passwordRules(form.password, form.confirmPassword);
  const fields: Array<[string, string | null]> = [
    ["username", username.length < 3 || username.length > 100 ? `${V}usernameLength` : null],
    ["phone", isValidPhone(form.phone) ? null : `${V}phone`],
    ["smsCode", isValidSmsCode(form.smsCode) ? null : `${V}smsCode`],
  ];
  if (personal) {
    fields.push(["nickname", nickname.length > 30 ? `${V}nicknameMax` : nickname.length < 2 ? `${V}nickname` : null]);
  } else {
    fields.push([
      "organizationName",
      organizationName.length > 100 ? `${V}organizationNameMax` : organizationName.length < 2 ? `${V}organizationName` : null,
    ]);
    fields.push(["teamSize", teamError]);
  }
  fields.push(["password", pw.password], ["confirmPassword", pw.confirmPassword]);
  fields.push(["acceptedLegal", form.acceptedLegal ? null : `${V}legal`]);
  return fields;
}

const EMAIL_PATTERN = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;

export function validateEmailForm(form: EmailRegisterForm): Array<[string, string | null]> {
  const email = form.email.trim();
  const pw = passwordRules(form.password, form.confirmPassword);
  return [
    ["email", email.length > 100 ? `${V}emailMax` : EMAIL_PATTERN.test(email) ? null : `${V}email`],
    ["password", pw.password],
    ["confirmPassword", pw.confirmPassword],
    ["acceptedLegal", form.acceptedLegal ? null : `${V}legal`],
  ];
}

export function phoneRegisterBody(form: PhoneRegisterForm): Record<string, unknown> {
  const body: Record<string, unknown> = {
    subjectType: form.subjectType,
    username: form.username.trim(),
    phone: form.phone.trim(),
    smsCode: form.smsCode.trim(),
    password: form.password,
  };
  if (form.subjectType === "personal") body.nickname = form.nickname.trim();
  else {
    body.organizationName = form.organizationName.trim();
    body.teamSize = Number(form.teamSize.trim());
  }
  return body;
}

export const fieldLabelKey = (field: string) => (field === "acceptedLegal" ? "register.legalConsent" : `register.${field}`);
